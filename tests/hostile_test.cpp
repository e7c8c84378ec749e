// A folder of hostile names, handed to the built program the ways a user
// does: expanded by the shell, or as a pattern for markview itself. Nothing
// may run, and every name must come through whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/hostile.h"

namespace {

using lines = std::vector<std::string>;

// The names of a list, each ended by a newline.
std::string as_list(const lines &names)
{
    std::string s;
    for (const auto &n : names)
        s += n + "\n";
    return s;
}

struct Hostile : ::testing::Test {
    harness::temp_dir root;
    std::string pics = root.path + "/pics";
    // Records each name it is shown byte for byte, and whether it opens.
    harness::fake_viewer viewer{root, "vpic.exe",
                                "if [ -r \"$3\" ]; then printf '%s\\0' \"$3\"; else printf 'cannot open %s\\0' \"$3\"; fi"
                                " >> '" + root.path + "/shown'"};
    std::string prog = root.path + "/m";

    Hostile()
    {
        EXPECT_EQ(mkdir(pics.c_str(), 0755), 0);
        EXPECT_TRUE(hostile::populate(pics));
        EXPECT_EQ(symlink(MARKVIEW_BIN, prog.c_str()), 0);
    }

    // A run of program in cwd that marks every file shown.
    harness::run_result run(const std::string &cwd, const lines &args, const std::string &program = "")
    {
        std::remove((root.path + "/shown").c_str());
        harness::run_opts o;
        o.program = program.empty() ? prog : program;
        o.args = args;
        o.cwd = cwd;
        o.input = std::string(64, '\r');
        o.env = {{"PATH", viewer.bindir}, {"HOME", root.path}, {"SHELL", "/bin/sh"}};
        return harness::run(o);
    }

    // The names the viewer was shown, in order.
    lines shown() const
    {
        lines names;
        std::string all = harness::slurp(root.path + "/shown");
        for (std::size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
            names.push_back(all.substr(at, end - at));
        return names;
    }

    // Whether the folder holds the names it was made with and nothing else.
    bool untouched() const
    {
        lines now = harness::dir_entries(pics), made = hostile::names;
        std::sort(now.begin(), now.end());
        std::sort(made.begin(), made.end());
        return now == made;
    }

    // That run r ended well, showed and printed exactly want, and ran nothing.
    void expect_clean(const harness::run_result &r, const lines &want) const
    {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, as_list(want));
        EXPECT_EQ(shown(), want);
        EXPECT_TRUE(untouched()) << "a command ran or a file appeared";
    }
};

TEST_F(Hostile, NamesTheShellExpandedAreReviewedAndPrintedAsTheyAre)
{
    lines plain, all{"--"};
    for (const auto &n : hostile::names) {
        if (!hostile::dashed(n))
            plain.push_back(n);
        all.push_back(n);
    }
    // markview *.jpg, and markview -- *.jpg where some names begin with '-'.
    for (const lines &args : {plain, all}) {
        SCOPED_TRACE(args.front());
        lines want(args.begin() + (args.front() == "--" ? 1 : 0), args.end());
        // The program by a short name, so that the line fits 256 bytes in
        // the 16-bit build too.
        expect_clean(run(pics, args, "../m"), want);
    }
}

TEST_F(Hostile, NamesMarkviewFindsAreReviewedAndPrintedAsPathsThatOpen)
{
    const struct {
        std::string cwd, pattern, prefix;
    } cases[] = {
        {pics, "*.jpg", ""},
        {pics, "*", ""},
        {root.path, "pics/*.JPG", "pics/"},
        {root.path, "p*/*", "pics/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        lines want;
        for (const auto &n : hostile::names)
            want.push_back(c.prefix.empty() && hostile::dashed(n) ? "./" + n : c.prefix + n);
        std::sort(want.begin(), want.end());
        expect_clean(run(c.cwd, {c.pattern}), want);
    }
}

TEST_F(Hostile, DoubleDashEndsTheOptions)
{
    harness::temp_dir d;
    for (const char *f : {"-P", "-x", "a", "--", "-"})
        d.file(f, "x");
    const struct {
        lines args;
        int status;
        std::string out;  // or, with status 1, the usage line
    } cases[] = {
        {{"-f", "--", "-P", "-x", "a"}, 0, "-P\n-x\na\n"},
        {{"--", "--", "-"}, 0, "--\n-\n"},
        {{"a", "--"}, 0, "a\n"},
        {{"--"}, 0, ""},
        {{"-Z", "--", "a"}, 1, harness::usage(prog)},
        {{"-P"}, 1, harness::usage(prog)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = run(d.path, c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(as_list(shown()), c.out);
        } else {
            EXPECT_EQ(r.err, c.out);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Hostile, AnArgumentNamingAFileIsThatFile)
{
    harness::temp_dir d;
    for (const char *f : {"*.jpg", "a.jpg", "{x,y}", "-+-+-list"})
        d.file(f, "x");
    d.file("list", "from-the-list");
    d.file("other", "from-the-other");
    // A dangling link names an entry too, whatever its name holds.
    ASSERT_EQ(symlink("nowhere", (d.path + "/dang [1]").c_str()), 0);
    const struct {
        lines args;
        int status;
        std::string out;
    } cases[] = {
        // A typed pattern that is itself a name means that file.
        {{"*.jpg"}, 0, "*.jpg\n"},
        {{"*.jp?"}, 0, "*.jpg\na.jpg\n"},
        {{"{x,y}", "{a,b}"}, 0, "{x,y}\na\nb\n"},
        {{"dang [1]"}, 0, "dang [1]\n"},
        // The marker is markview's syntax when the argument names no file...
        {{"-+-+-other"}, 0, "from-the-other\n"},
        // ...and an option when it does, as any argument beginning with '-'.
        {{"-+-+-list"}, 1, ""},
        {{"-f", "-+-+-other"}, 0, "from-the-other\n"},
        {{"-f", "-+-+-list"}, 1, ""},
        {{"--", "-+-+-list"}, 0, "-+-+-list\n"},
        // After -- the marker is a name even where no file has it.
        {{"--", "-+-+-other"}, 0, "-+-+-other\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = run(d.path, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Hostile, BangWithKeysFromAPipeRunsNoShell)
{
    // ls | markview ... in a folder with "wow!touch PWNED.jpg": the '!' must
    // not start a shell that reads the rest of the pipe as commands, whether
    // or not the program has a terminal too.
    const std::string ran = root.path + "/shell-ran";
    const std::string shell = root.file("shell", "#!/bin/sh\ntouch '" + ran + "'\nexec /bin/sh\n", 0755);
    for (bool ctty : {false, true}) {
        SCOPED_TRACE(ctty ? "with a terminal" : "without one");
        harness::run_opts o;
        o.program = prog;
        o.args = {"a", "b"};
        o.cwd = pics;
        o.ctty = ctty;
        o.input = "!touch PWNED\n";
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"SHELL", shell}};
        std::remove((root.path + "/shown").c_str());
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 0);
        // '!' says so and shows a again; "touc" does nothing, 'h' asks for
        // help, the blank moves on to b, "PWNED" does nothing, and the
        // newline marks b.
        EXPECT_EQ(r.err, prog + ": no terminal for !\n" + harness::help_text);
        EXPECT_EQ(shown(), (lines{"cannot open a", "cannot open a", "cannot open b"}));
        EXPECT_EQ(r.out, "b\n");
        EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the shell ran";
        EXPECT_TRUE(untouched()) << "a command ran";
    }
}

TEST_F(Hostile, TemporaryFilesGoWhereTheSystemKeepsThem)
{
    harness::temp_dir a, b, c, d;
    const struct {
        std::string tmpdir, temp, tmp, temp_up;
        std::string dir;
    } cases[] = {
        {a.path, b.path, c.path, d.path, a.path},
        {"", b.path, c.path, d.path, b.path},
        {"", "", c.path, d.path, c.path},
        {"", "", "", d.path, d.path},
        {"", "", "", "", "/tmp"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.dir);
        harness::run_opts o;
        o.program = prog;
        // The command prints the name of its standard output, the file.
        o.args = {"`readlink /proc/$$/fd/1`"};
        // Nothing can be created here, not even by root.
        o.cwd = "/proc";
        o.input = "\r";
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"},
                 {"TMPDIR", t.tmpdir}, {"temp", t.temp}, {"TMP", t.tmp}, {"TEMP", t.temp_up}};
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.size(), t.dir.size() + 10) << r.out;
        EXPECT_EQ(r.out.substr(0, t.dir.size() + 3), t.dir + "/ar") << r.out;
        struct stat st;
        EXPECT_NE(lstat(r.out.substr(0, r.out.size() - 1).c_str(), &st), 0) << "left behind: " << r.out;
    }
}

}  // namespace
