// Names in a real folder found by the program as a user runs it: characters
// as the locale says, UTF-8 in a UTF-8 locale and in C, the double-byte rule
// in a Shift-JIS locale made with localedef.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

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

}  // namespace
