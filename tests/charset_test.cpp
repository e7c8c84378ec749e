#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/charset.h"
#include "tests/support/harness.h"
#include "tests/support/rule.h"
#include "tests/support/sjis_locale.h"

namespace {

// The lead-byte table on its own, at each of its edges: the matcher's
// reference shares the table, so only this test can catch a wrong one.
TEST(Charset, ShiftJisLeadBytesAtEachEdge)
{
    rule_in_force sjis(charset::sjis);
    const struct {
        unsigned byte;
        bool lead;
    } rows[] = {
        {0x7F, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
        {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.byte);
        EXPECT_EQ(charset::is_lead(r.byte), r.lead);
        const char two[] = {static_cast<char>(r.byte), 'A', 0};
        EXPECT_EQ(charset::char_len(two), r.lead ? 2 : 1);
        // A lead byte just before the end is a character alone. The room
        // behind the NUL is never read; it spares the compiler's bounds
        // check a path it cannot rule out.
        const char last[4] = {static_cast<char>(r.byte), 0};
        EXPECT_EQ(charset::char_len(last), 1);
    }
    // The trail byte may be anything but the end, a lead byte or '\' too.
    EXPECT_EQ(charset::char_len("\x81\x81"), 2);
    EXPECT_EQ(charset::char_len("\x95\\"), 2);
    EXPECT_EQ(charset::char_len(""), 0);
}

TEST(Charset, Utf8SequencesAndStrayBytes)
{
    rule_in_force utf8(charset::utf8);
    const struct {
        const char *text;
        int len;
        std::uint32_t value;
    } rows[] = {
        {"a", 1, 'a'},
        {"\xC3\xA9", 2, 0xE9},                    // é
        {"\xE3\x81\x82", 3, 0x3042},              // あ
        {"\xF0\x9F\x98\x80", 4, 0x1F600},         // an emoji
        {"\xC2\x80", 2, 0x80},                    // the first of each length
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xED\x9F\xBF", 3, 0xD7FF},              // just below the surrogates
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},        // the last code point
        // overlong forms, surrogates, beyond U+10FFFF: bytes of their own
        {"\xC0\xAF", 1, charset::stray + 0xC0},
        {"\xC1\xBF", 1, charset::stray + 0xC1},
        {"\xE0\x9F\xBF", 1, charset::stray + 0xE0},
        {"\xF0\x8F\xBF\xBF", 1, charset::stray + 0xF0},
        {"\xED\xA0\x80", 1, charset::stray + 0xED},
        {"\xF4\x90\x80\x80", 1, charset::stray + 0xF4},
        {"\xF5\x80\x80\x80", 1, charset::stray + 0xF5},
        // stray continuation bytes, Latin-1, cut short or broken sequences
        {"\x80", 1, charset::stray + 0x80},
        {"\xBF\xBF", 1, charset::stray + 0xBF},
        {"\xF6", 1, charset::stray + 0xF6},
        {"\xE3\x81", 1, charset::stray + 0xE3},
        {"\xE3\x81" "a", 1, charset::stray + 0xE3},
        {"\xF0\x9F\x98", 1, charset::stray + 0xF0},
        {"\xFF", 1, charset::stray + 0xFF},
        {"", 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.text)));
        ASSERT_EQ(charset::char_len(r.text), r.len);
        if (r.len) {
            EXPECT_EQ(charset::utf8_value(r.text, r.len), r.value);
        }
    }
    // Tokens read the same way, and a marker continues no sequence.
    const std::uint16_t tokens[] = {0xE3, 0x81, 0x82, 0xC3, 0xEBAD, 0};
    EXPECT_EQ(charset::utf8_len(tokens), 3);
    EXPECT_EQ(charset::utf8_len(tokens + 3), 1);
    EXPECT_EQ(charset::utf8_len(tokens, 2), 1);  // no further than it may look
}

TEST(Charset, ShiftJisCodesetsInAnySpelling)
{
    for (const char *name : {"SHIFT_JIS", "Shift_JIS", "shift-jis", "SHIFTJIS", "SJIS", "sjis", "CP932", "cp932",
                             "WINDOWS-31J", "windows_31j", "Windows31J", "MS_KANJI"})
        EXPECT_TRUE(charset::is_sjis_codeset(name)) << name;
    for (const char *name : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP", "SHIFT_JISX0213", "CP9320",
                             "SJ", "", "SHIFT_JIS_SHIFT_JIS_SHIFT_JIS"})
        EXPECT_FALSE(charset::is_sjis_codeset(name)) << name;
}

TEST(Charset, RulePickedFromTheLocale)
{
    EXPECT_STREQ(charset::start("C.UTF-8"), "UTF-8");
    EXPECT_EQ(charset::chosen, charset::utf8);
    EXPECT_TRUE(charset::wide_case);

    for (const char *name : {"C", "POSIX"}) {
        charset::start(name);
        EXPECT_EQ(charset::chosen, charset::utf8) << name;
        EXPECT_FALSE(charset::wide_case) << name;
    }

    // From the environment, as the program takes it.
    setenv("LC_ALL", "C.UTF-8", 1);
    charset::start();
    EXPECT_TRUE(charset::wide_case);

    harness::temp_dir dir;
    std::string made = make_sjis_locale(dir.path);
    ASSERT_EQ(made, "");
    setenv("LOCPATH", dir.path.c_str(), 1);
    setenv("LC_ALL", sjis_locale, 1);
    EXPECT_STREQ(charset::start(), "SHIFT_JIS");
    EXPECT_EQ(charset::chosen, charset::sjis);
    EXPECT_FALSE(charset::wide_case);
    EXPECT_EQ(charset::char_len("\x83\x41"), 2);
    charset::start("C");
    unsetenv("LOCPATH");
    unsetenv("LC_ALL");
}

TEST(Charset, LettersFoldAsTheLocaleSays)
{
    auto same = [](std::uint32_t a, std::uint32_t b) { return charset::fold(a) == charset::fold(b); };
    charset::start("C.UTF-8");
    EXPECT_TRUE(same('a', 'A'));
    EXPECT_TRUE(same(0xE9, 0xC9));      // é É
    EXPECT_TRUE(same(0x444, 0x424));    // ф Ф
    EXPECT_TRUE(same(0x3C3, 0x3C2));    // σ ς, which share Σ
    EXPECT_TRUE(same(0x3C2, 0x3A3));
    EXPECT_TRUE(same(0xDF, 0x1E9E));    // ß ẞ
    EXPECT_FALSE(same(0x212A, 'k'));    // the Kelvin sign folds onto no ASCII letter
    EXPECT_FALSE(same(0x131, 'i'));     // nor does the dotless i
    EXPECT_FALSE(same(0x3042, 0x3041)); // あ ぁ are no pair
    EXPECT_FALSE(same(charset::stray + 0xC9, charset::stray + 0xE9));
    EXPECT_EQ(charset::fold(charset::stray + 0xE9), charset::stray + 0xE9);

    charset::start("C");
    EXPECT_TRUE(same('a', 'A'));
    EXPECT_FALSE(same(0xE9, 0xC9));
    EXPECT_FALSE(same(0x444, 0x424));
}

}  // namespace
