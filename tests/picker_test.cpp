#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/markview.h"
#include "platform/sizes.h"
#include "tests/support/rule.h"

namespace {

TEST(Replace, StepsOverDoubleByteCharacters)
{
    rule_in_force sjis(charset::sjis);
    struct row {
        std::string in, want;
        int c1, c2;
    };
    const row rows[] = {
        {"a\\b\\c", "a/b/c", 0x5C, 0x2F},
        {"", "", 0x5C, 0x2F},
        // 0x95 0x5C is one character: its trail byte is no backslash.
        {"\x95\x5C\\x", "\x95\x5C/x", 0x5C, 0x2F},
        // A lead byte takes the next byte whatever it is, even another lead.
        {"\x81\x81\\", "\x81\x81/", 0x5C, 0x2F},
        // A lone lead byte at the end is copied alone.
        {"ab\x95", "ab\x95", 0x5C, 0x2F},
        {"\\\x95", "/\x95", 0x5C, 0x2F},
        // Bytes above 0x7F that lead nothing compare as unsigned values.
        {"\xA0x\xA0", "yxy", 0xA0, 'y'},
        {"a/b", "a\\b", 0x2F, 0x5C},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.in);
        std::vector<char> dst(r.in.size() + 1, '#');
        char *last = nullptr;
        EXPECT_EQ(replace(dst.data(), r.in.c_str(), r.c1, r.c2, &last), dst.data());
        EXPECT_EQ(std::string(dst.data()), r.want);
        EXPECT_EQ(last, dst.data() + r.want.size());

        std::string inplace = r.in;
        replace(inplace.data(), inplace.data(), r.c1, r.c2, nullptr);
        EXPECT_EQ(std::string(inplace.c_str()), r.want);
    }
}

TEST(Replace, StepsOverUtf8Characters)
{
    struct row {
        std::string in, want;
        int c1, c2;
    };
    const row rows[] = {
        // No byte of a character is replaced, though a stray byte may be.
        {"\xC3\xA9\\x", "\xC3\xA9/x", 0x5C, 0x2F},
        {"\xC3\xA9\xA9", "\xC3\xA9y", 0xA9, 'y'},
        {"\xE3\x81\x82\x81", "\xE3\x81\x82y", 0x81, 'y'},
        // An ill-formed sequence is bytes of their own: each is replaced.
        {"\xE0\x81\x81", "\xE0yy", 0x81, 'y'},
        {"\xC3", "y", 0xC3, 'y'},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.in);
        std::string s = r.in;
        char *last = nullptr;
        replace(s.data(), s.data(), r.c1, r.c2, &last);
        EXPECT_EQ(std::string(s.c_str()), r.want);
        EXPECT_EQ(last, s.data() + r.want.size());
    }
}

TEST(Options, ParsedAsTheLettersSay)
{
    struct row {
        std::vector<std::string> args;
        int usage;  // whether a usage error is found
        int force;
        std::string viewer;
        std::vector<std::string> files;
    };
    const row rows[] = {
        {{"a", "b"}, 0, 0, "vpic.exe", {"a", "b"}},
        {{"-v", "a", "-f", "b"}, 0, 1, "vpic.exe", {"a", "b"}},
        {{"-vf", "-fv", "a"}, 0, 2, "vpic.exe", {"a"}},
        {{"-", "a"}, 0, 0, "vpic.exe", {"a"}},
        {{"-Pview", "a"}, 0, 0, "view", {"a"}},
        {{"-P-f x", "a"}, 0, 0, "-f x", {"a"}},
        {{"-fP", "view", "a"}, 0, 1, "view", {"a"}},
        {{"a", "-P", "-x"}, 0, 0, "-x", {"a"}},
        {{"-Pone", "-P", "two"}, 0, 0, "two", {}},
        {{"a", "-P"}, 1, 0, "vpic.exe", {"a"}},
        {{"-xP", "view"}, 1, 0, "vpic.exe", {"view"}},
        {{"-vF"}, 1, 0, "vpic.exe", {}},
        {{"-x", "-Pview"}, 1, 0, "vpic.exe", {}},
        {{"-+-+-list"}, 1, 0, "vpic.exe", {}},
        // "--" ends the options and is no file; after it every argument is
        // one, held as ./name when it begins with '-'.
        {{"-f", "--", "-P", "x", "-x", "--", "-"}, 0, 1, "vpic.exe", {"./-P", "x", "./-x", "./--", "./-"}},
        {{"--", "-draft.jpg"}, 0, 0, "vpic.exe", {"./-draft.jpg"}},
        {{"a", "--"}, 0, 0, "vpic.exe", {"a"}},
        {{"-P", "--", "a"}, 0, 0, "--", {"a"}},  // the viewer's name, whatever it is
        {{"-x", "--", "a"}, 1, 0, "vpic.exe", {"a"}},
        {{"--x", "a"}, 1, 0, "vpic.exe", {"a"}},
    };
    for (const auto &r : rows) {
        std::string shown;
        for (const auto &a : r.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> store{"prog"};
        store.insert(store.end(), r.args.begin(), r.args.end());
        std::vector<char *> argv;
        for (auto &s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        vpic = "vpic.exe";
        int force = 0;
        int usage = parse_options(int(argv.size() - 1), argv.data(), &force);
        EXPECT_EQ(usage != 0, r.usage != 0);
        EXPECT_EQ(force, r.force);
        EXPECT_STREQ(vpic, r.viewer.c_str());

        std::size_t before = fused;
        EXPECT_EQ(init_list(argv.data() + 1), 0);
        std::vector<std::string> files;
        for (std::size_t i = before; i < fused; ++i)
            files.push_back(fl[i].name);
        EXPECT_EQ(files, r.files);
        fused = before;  // the entries point into this row's arguments
    }
    vpic = "vpic.exe";
}

TEST(Options, AheadCountsFilesForTheDefaultViewerOnlyUnlessAsked)
{
    const struct {
        std::vector<std::string> args;
        bool usage;
        std::size_t files;  // ahead_files() after them
    } rows[] = {
        {{}, false, 2},
        {{"--ahead=0"}, false, 0},
        {{"--ahead=30"}, false, 30},
        {{"--ahead", "3"}, false, 3},
        {{"--ahead=1", "--ahead=4"}, false, 4},
        {{"-Pview"}, false, 0},
        {{"-Pview", "--ahead=1"}, false, 1},
        {{"--ahead=31"}, true, 2},
        {{"--ahead="}, true, 2},
        {{"--ahead=-1"}, true, 2},
        {{"--ahead=2x"}, true, 2},
        {{"--ahead"}, true, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::vector<std::string> store{"prog"};
        store.insert(store.end(), r.args.begin(), r.args.end());
        std::vector<char *> argv;
        for (auto &s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        ahead_asked = -1;
        default_viewer = true;
        int force = 0;
        EXPECT_EQ(parse_options(int(argv.size() - 1), argv.data(), &force) != 0, r.usage);
        if (!r.usage) {
            EXPECT_EQ(ahead_files(), r.files);
        }
    }
    ahead_asked = -1;
    default_viewer = true;
    vpic = "vpic.exe";
}

// The entry's search for a response file after options skips an option's
// value by the table parse_options reads.
TEST(Options, ValueWordsAsTheTableSays)
{
    const struct {
        const char *word;
        bool wants;
    } rows[] = {
        {"-P", true}, {"-fP", true}, {"-v0P", true}, {"--viewer", true}, {"--files-from", true},
        {"-Pview", false}, {"-xP", false}, {"-Px", false}, {"-f", false}, {"-", false},
        {"--help", false}, {"--x", false}, {"--viewer=less", false}, {"--files-from=-", false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(wants_value(r.word), r.wants) << r.word;
}

TEST(List, StoresNamesAsGivenAndGrowsByItsRule)
{
    flist *e = install("dir\\sub/x\x95\x5C.gif", 1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "dir\\sub/x\x95\x5C.gif");
    EXPECT_EQ(e->mark, 1);
    const std::size_t first = fused - 1;

    // The first block holds 256 entries, the second 512; then the 16-bit
    // list adds 256 at a time until its block would pass 64 KiB at ten bytes
    // an entry, and this platform's doubles.
    std::size_t grown_at_257 = 0, grown_at_513 = 0;
    const std::size_t enough = sizes::dos_limits ? SIZE_MAX : 2000;
    while (fused < enough && install("f", 0)) {
        if (fused == 257)
            grown_at_257 = fsize;
        if (fused == 513)
            grown_at_513 = fsize;
    }
    EXPECT_EQ(grown_at_257, 512u);
    EXPECT_EQ(grown_at_513, sizes::dos_limits ? 768u : 1024u);
    if (sizes::dos_limits) {
        EXPECT_EQ(fused, fsize);
        EXPECT_TRUE(sizes::fits(fsize, sizes::flist_entry_bytes));
        EXPECT_FALSE(sizes::fits(fsize + sizes::flist_step, sizes::flist_entry_bytes));
        std::size_t full = fused;
        char *names[] = {const_cast<char *>("g"), nullptr};
        EXPECT_EQ(init_list(names), -1);
        EXPECT_EQ(fused, full);
    }
    EXPECT_STREQ(fl[first].name, "dir\\sub/x\x95\x5C.gif");

    fused = 0;
}

}  // namespace
