// A Shift-JIS locale of the test's own, made with localedef, for running
// with LOCPATH=dir LC_ALL=ja_JP.SJIS.
#pragma once

#include <string>

inline constexpr const char *sjis_locale = "ja_JP.SJIS";

// Makes dir/ja_JP.SJIS and checks that the C library takes it as a Shift-JIS
// locale. Returns "" then, else what went wrong, for the test to fail with.
std::string make_sjis_locale(const std::string &dir);
