// Names shown on the terminal and in messages: nothing in a name reaches the
// terminal as a control, while the list keeps every byte.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/safename.h"
#include "platform/sizes.h"
#include "tests/support/harness.h"

using namespace std::string_literals;

namespace {

// The locale's character type for as long as it lives.
struct in_locale {
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    explicit in_locale(const char *name) { EXPECT_NE(std::setlocale(LC_CTYPE, name), nullptr) << name; }
    ~in_locale() { std::setlocale(LC_CTYPE, saved.c_str()); }
};

TEST(SafeName, ControlsAndHiddenCharactersBecomeQuestionMarks)
{
    const struct {
        const char *locale;
        std::string name, shown;
    } cases[] = {
        {"C.UTF-8", "IMG_0012.jpg", "IMG_0012.jpg"},
        {"C.UTF-8", "a\033]0;pwned\a.jpg", "a?]0;pwned?.jpg"},
        {"C.UTF-8", "b\033[2J.jpg", "b?[2J.jpg"},
        {"C.UTF-8", "tab\tnew\nline\r\x7f.jpg", "tab?new?line??.jpg"},
        {"C.UTF-8", "nul\0in"s, "nul?in"},
        // C1 controls: CSI as one byte is no character of UTF-8; U+009B is.
        {"C.UTF-8", "\x9b" "2J\xc2\x9b" "2J\xc2\x85", "?2J?2J?"},
        // Bytes that are no character: one '?' each.
        {"C.UTF-8", "\xff\xfe.\xe6\x97.\xc0\xaf.\xed\xa0\x80", "??.??.??.???"},
        // Format and bidi controls: right-to-left override, isolates, marks,
        // zero width space and joiner, soft hyphen, byte order mark, line and
        // paragraph separators, a tag character.
        {"C.UTF-8", "gpj.\xe2\x80\xae" "exe", "gpj.?exe"},
        {"C.UTF-8",
         "\xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x8b\xe2\x80\x8d\xc2\xad\xef\xbb\xbf"
         "\xe2\x80\xa8\xe2\x80\xa9\xd8\x9c\xf3\xa0\x80\x81",
         "?a???????????"},
        // What a name may hold stays as it is.
        {"C.UTF-8", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xd0\x9c\xd0\xbe \xf0\x9f\x93\xb7.jpg",
         "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xd0\x9c\xd0\xbe \xf0\x9f\x93\xb7.jpg"},
        {"C.UTF-8", "it's ~ {a,b} [x] $HOME `cmd` \\.jpg", "it's ~ {a,b} [x] $HOME `cmd` \\.jpg"},
        // In C no byte beyond ASCII is a character.
        {"C", "\xc3\xa9t\xc3\xa9\x1b.jpg", "??t???.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name) + " in " + c.locale);
        in_locale l(c.locale);
        EXPECT_EQ(safe_name(c.name), c.shown);
    }
}

TEST(SafeName, CharactersKeepTheirBytesAndWidths)
{
    in_locale l("C.UTF-8");
    const std::string name = "a\xe6\x97\xa5\x1b\xff\xe2\x80\xae\xcc\x81";
    std::vector<name_char> chars = name_chars(name);
    ASSERT_EQ(chars.size(), 6u);
    const name_char want[] = {{0, 1, 1, true},  {1, 3, 2, true},  {4, 1, 1, false},
                              {5, 1, 1, false}, {6, 3, 1, false}, {9, 2, 0, true}};
    for (std::size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chars[i].at, want[i].at);
        EXPECT_EQ(chars[i].len, want[i].len);
        EXPECT_EQ(chars[i].width, want[i].width);
        EXPECT_EQ(chars[i].shown, want[i].shown);
    }
}

// Through the program: every message that quotes a name shows it safely,
// and the list keeps the name's bytes.
struct SafeMessages : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    const std::string evil = "a\033]0;pwned\a\xe2\x80\xae.jpg";
    const std::string shown = "a?]0;pwned??.jpg";

    harness::run_result run(std::vector<std::string> args, const std::string &keys)
    {
        harness::run_opts o;
        o.args = std::move(args);
        o.cwd = dir.path;
        o.input = keys;
        o.env = {{"PATH", viewer.bindir}, {"LC_ALL", "C.UTF-8"}};
        return harness::run(o);
    }
};

TEST_F(SafeMessages, CtrlGShowsTheNameSafelyAndTheListKeepsIt)
{
    dir.file(evil, "x");
    auto r = run({"--", evil}, "\a\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, shown + " 0/1\n");
    EXPECT_EQ(r.out, evil + "\n");
}

TEST_F(SafeMessages, ErrorsQuoteNamesSafely)
{
    const std::string prog = MARKVIEW_BIN;
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-P", evil, "x"}, prog + ": " + shown + ": viewer not found (looked along PATH and beside markview; name one with -P or --viewer)\n"},
        {{"-+-+-" + dir.path + "/" + evil}, prog + ": " + dir.path + "/" + shown + ": cannot open: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        auto r = run(c.args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(SafeMessages, TooLongEchoesTheLineSafely)
{
    if (sizes::line_max > 100000)
        GTEST_SKIP() << "no limit on the line";
    const std::string prog = MARKVIEW_BIN;
    const std::string word = "\033[2J" + std::string(sizes::line_max, 'w');
    auto r = run({word}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "?[2J" + std::string(sizes::line_max, 'w') + "\n" + prog + ": too long\n");
}

}  // namespace
