#include "tests/support/sjis_locale.h"

#include "tests/support/harness.h"

std::string make_sjis_locale(const std::string &dir)
{
    // localedef warns that Shift-JIS is not ASCII-compatible and exits 1
    // with the locale written all the same: its result is what counts.
    harness::run_opts def;
    def.program = "/usr/bin/localedef";
    def.args = {"-f", "SHIFT_JIS", "-i", "ja_JP", dir + "/" + sjis_locale};
    def.timeout_s = 60;
    harness::run_result made = harness::run(def);

    harness::run_opts check;
    check.program = "/usr/bin/locale";
    check.args = {"charmap"};
    check.env = {{"LOCPATH", dir}, {"LC_ALL", sjis_locale}};
    harness::run_result got = harness::run(check);
    if (got.status == 0 && got.out == "SHIFT_JIS\n" && got.err.empty())
        return "";
    return "no Shift-JIS locale from localedef (is the locales package installed?): localedef exit " +
           std::to_string(made.status) + ": " + made.err + "; locale charmap gave " + got.out + got.err;
}
