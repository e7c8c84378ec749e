// Names in a real folder found by the program as a user runs it: characters
// as the locale says, UTF-8 in a UTF-8 locale and in C, the double-byte rule
// in a Shift-JIS locale made with localedef.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/sizes.h"
#include "tests/support/harness.h"
#include "tests/support/sjis_locale.h"

namespace {

using lines = std::vector<std::string>;

struct CharsetE2E : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    // The names the picker got for one word, as the viewer saw them and as
    // marked, in the locale given by env.
    lines picked(const std::string &word, const std::vector<std::pair<std::string, std::string>> &env)
    {
        harness::run_opts o;
        o.args = {word};
        o.cwd = dir.path + "/in";
        o.input = std::string(64, '\r');
        o.env = {{"PATH", viewer.bindir}, {"LANG", ""}, {"LC_CTYPE", ""}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.err, "") << word;
        lines out = harness::lines_of(r.out);
        EXPECT_EQ(viewer.shown(), out) << word;
        std::remove(viewer.log.c_str());
        return out;
    }

    void make(const std::vector<std::string> &names)
    {
        mkdir((dir.path + "/in").c_str(), 0755);
        for (const auto &n : names) {
            if (n.back() == '/')
                mkdir((dir.path + "/in/" + n).c_str(), 0755);
            else
                dir.file("in/" + n, "x");
        }
    }
};

TEST_F(CharsetE2E, Utf8NamesFoundAsAUserExpects)
{
    make({"あ.jpg", "ねこ.jpg", "さくら.JPG", "CAFÉ.jpg", "Fuß.jpg", "Poznań.jpg", "Россия.jpg", "Москва.jpg",
          "\366.csv", "a.txt", "Été/", "Été/photo.jpg"});
    const lines jpgs = {"CAFÉ.jpg", "Fuß.jpg", "Poznań.jpg", "Москва.jpg", "Россия.jpg", "あ.jpg", "さくら.JPG", "ねこ.jpg"};
    const struct {
        const char *word;
        lines in_utf8, in_c;
    } cases[] = {
        {"*.jpg", jpgs, jpgs},
        {"*.csv", {"\366.csv"}, {"\366.csv"}},
        {"?.jpg", {"あ.jpg"}, {"あ.jpg"}},
        {"??.jpg", {"ねこ.jpg"}, {"ねこ.jpg"}},
        {"[ぁあ].jpg", {"あ.jpg"}, {"あ.jpg"}},
        {"[ぁ-ん]*", {"あ.jpg", "さくら.JPG", "ねこ.jpg"}, {"あ.jpg", "さくら.JPG", "ねこ.jpg"}},
        {"[^a-zぁ-ん]*.jpg", {"Москва.jpg", "Россия.jpg"}, {"Москва.jpg", "Россия.jpg"}},
        {"été/*", {"Été/photo.jpg"}, {"été/*"}},
        {"москва*", {"Москва.jpg"}, {"москва*"}},
        {"café.JP?", {"CAFÉ.jpg"}, {"café.JP?"}},
        {"*[ßń].jpg", {"Fuß.jpg", "Poznań.jpg"}, {"Fuß.jpg", "Poznań.jpg"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(picked(c.word, {{"LC_ALL", "C.UTF-8"}}), c.in_utf8) << c.word;
        EXPECT_EQ(picked(c.word, {{"LC_ALL", "C"}}), c.in_c) << "C: " << c.word;
    }
}

TEST_F(CharsetE2E, ShiftJisLocaleKeepsTheDoubleByteRule)
{
    std::string made = make_sjis_locale(dir.path);
    ASSERT_EQ(made, "");
    // ア (0x83 0x41), ソ (0x83 0x5C, whose trail byte is a backslash), and
    // イ (0x83 0x43) before a half-width one (0xB2), in Shift-JIS.
    make({"\x83\x41.jpg", "\x83\x43\xB2.jpg", "a.jpg", "\x83\x5C.png"});
    const std::vector<std::pair<std::string, std::string>> sjis = {{"LOCPATH", dir.path}, {"LC_ALL", sjis_locale}};
    const struct {
        const char *word;
        lines in_sjis, in_utf8;
    } cases[] = {
        // one double-byte character, or two bytes of their own
        {"?.jpg", {"a.jpg", "\x83\x41.jpg"}, {"a.jpg"}},
        {"??.jpg", {"\x83\x43\xB2.jpg"}, {"\x83\x41.jpg"}},
        {"?\xB2.jpg", {"\x83\x43\xB2.jpg"}, {"?\xB2.jpg"}},
        {"?.png", {"\x83\x5C.png"}, {"?.png"}},
        // a star never ends inside a double-byte character
        {"*A.jpg", {"a.jpg"}, {"a.jpg", "\x83\x41.jpg"}},
        {"*\xB2.jpg", {"\x83\x43\xB2.jpg"}, {"\x83\x43\xB2.jpg"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(picked(c.word, sjis), c.in_sjis) << c.word;
        EXPECT_EQ(picked(c.word, {{"LC_ALL", "C.UTF-8"}}), c.in_utf8) << "UTF-8: " << c.word;
    }
}

// Classes in sets, as bash with nocaseglob reads them: a class tests the
// character as the name holds it, in a UTF-8 locale by the C library's
// classes, in C and Shift-JIS by ASCII ones.
TEST_F(CharsetE2E, ClassesTestTheCharacterAsItStands)
{
    make({"Apple.jpg", "banana.jpg", "2024-01.jpg", "Été.jpg", "été.jpg", "_draft.jpg", " space.jpg"});
    const struct {
        const char *word;
        lines in_utf8, in_c;
    } cases[] = {
        {"[[:upper:]]*", {"Apple.jpg", "Été.jpg"}, {"Apple.jpg"}},
        {"[[:lower:]]*.JPG", {"banana.jpg", "été.jpg"}, {"banana.jpg"}},
        {"[[:digit:]]*.jpg", {"2024-01.jpg"}, {"2024-01.jpg"}},
        {"[^[:alnum:]]*", {" space.jpg", "_draft.jpg"}, {" space.jpg", "_draft.jpg", "Été.jpg", "été.jpg"}},
        {"[a[:digit:]]*", {"2024-01.jpg", "Apple.jpg"}, {"2024-01.jpg", "Apple.jpg"}},
        {"[[:space:][:punct:]]*", {" space.jpg", "_draft.jpg"}, {" space.jpg", "_draft.jpg"}},
        {"*[[:digit:]][[:digit:]].jpg", {"2024-01.jpg"}, {"2024-01.jpg"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(picked(c.word, {{"LC_ALL", "C.UTF-8"}}), c.in_utf8) << c.word;
        EXPECT_EQ(picked(c.word, {{"LC_ALL", "C"}}), c.in_c) << "C: " << c.word;
    }

    // A name between '[:' and ':]' that is no class ends the run before the
    // review.
    for (const char *word : {"[[:foo:]]*", "*.jpg [[:Upper:]]*"}) {
        harness::run_opts o;
        o.args = {word};
        o.cwd = dir.path + "/in";
        o.input = std::string(8, '\r');
        o.env = {{"PATH", viewer.bindir}, {"LC_ALL", "C.UTF-8"}};
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_NE(r.err.find(": unknown class [:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_TRUE(viewer.calls().empty()) << word;
    }
}

// A set holds 61 members counted in characters, a range three: é takes two
// bytes under UTF-8 and is one member. Under Shift-JIS a set takes one byte
// of a name, so a typed ア is two members, its lead and its trail byte.
TEST_F(CharsetE2E, SetMembersCountedInCharacters)
{
    std::string made = make_sjis_locale(dir.path);
    ASSERT_EQ(made, "");
    make({"\xC3\xA9.jpg", "\x83\x41.jpg"});
    auto repeat = [](const std::string &c, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += c;
        return out;
    };
    const std::string e = "\xC3\xA9", a = "\x83\x41";
    const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}},
                                                           sjis = {{"LOCPATH", dir.path}, {"LC_ALL", sjis_locale}};
    // (In the 16-bit build a word that long is over the length of a path.)
    if (!sizes::dos_limits) {
        EXPECT_EQ(picked("[" + repeat(e, 61) + "].jpg", utf8), lines{e + ".jpg"});
    }
    EXPECT_EQ(picked("[" + repeat("b", 58) + "a-" + e + "].jpg", utf8), lines{e + ".jpg"});
    EXPECT_EQ(picked("[" + repeat(a, 30) + "b]?.jpg", sjis), lines{a + ".jpg"});

    for (const auto &[word, env] : {std::pair{"[" + repeat(e, 62) + "].jpg", utf8},
                                    std::pair{"[" + repeat("b", 59) + "a-" + e + "].jpg", utf8},
                                    std::pair{"[" + repeat(a, 31) + "]?.jpg", sjis}}) {
        harness::run_opts o;
        o.args = {word};
        o.cwd = dir.path + "/in";
        o.env = {{"PATH", viewer.bindir}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_NE(r.err.find(": too big [..]\n"), std::string::npos) << r.err;
        EXPECT_TRUE(viewer.calls().empty());
    }
}

}  // namespace
