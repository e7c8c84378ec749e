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

// The line that says a list of one name a line holds a name with a newline.
std::string newline_note(const std::string &prog)
{
    return prog + ": the list holds a name with a newline, which splits it into two lines; -0 keeps every name whole\n";
}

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

    // That run r ended well, showed and printed exactly want, and ran nothing;
    // with a name holding a newline among them, it said so once.
    // The list ends each name with a NUL when nul says so.
    void expect_clean(const harness::run_result &r, const lines &want, const std::string &program = "",
                      bool nul = false) const
    {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        bool newline = std::any_of(want.begin(), want.end(), [](const std::string &n) { return n.find('\n') != n.npos; });
        EXPECT_EQ(r.err, newline && !nul ? newline_note(program.empty() ? prog : program) : "");
        std::string list = as_list(want);
        if (nul) {
            list.clear();
            for (const auto &n : want)
                list += n + '\0';
        }
        EXPECT_EQ(r.out, list);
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
    // markview *.jpg, and markview -- *.jpg where some names begin with '-':
    // those are shown and written as ./name.
    for (const lines &args : {plain, all}) {
        SCOPED_TRACE(args.front());
        lines want;
        for (std::size_t i = args.front() == "--" ? 1 : 0; i < args.size(); ++i)
            want.push_back(hostile::dashed(args[i]) ? "./" + args[i] : args[i]);
        // The program by a short name, so that the line fits 256 bytes in
        // the 16-bit build too.
        expect_clean(run(pics, args, "../m"), want, "../m");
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
        {{"-f", "--", "-P", "-x", "a"}, 0, "./-P\n./-x\na\n"},
        {{"--", "--", "-"}, 0, "./--\n./-\n"},
        {{"a", "--"}, 0, "a\n"},
        {{"--"}, 0, ""},
        {{"-Z", "--", "a"}, 1, harness::unknown_option(prog, "-Z") + harness::usage(prog)},
        {{"-P"}, 1, prog + ": -P needs a viewer\n" + harness::usage(prog)},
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
    // A dangling link names an entry too, whatever its name holds: braces
    // that would make two words of it stay as they are.
    ASSERT_EQ(symlink("nowhere", (d.path + "/dang{1,2}").c_str()), 0);
    const struct {
        lines args;
        int status;
        std::string out;
    } cases[] = {
        // A typed pattern that is itself a name means that file.
        {{"*.jpg"}, 0, "*.jpg\n"},
        {{"*.jp?"}, 0, "*.jpg\na.jpg\n"},
        {{"{x,y}", "{a,b}"}, 0, "{x,y}\na\nb\n"},
        {{"dang{1,2}"}, 0, "dang{1,2}\n"},
        // The marker is markview's syntax when the argument names no file...
        {{"-+-+-other"}, 0, "from-the-other\n"},
        // ...and an option when it does, as any argument beginning with '-'.
        {{"-+-+-list"}, 1, ""},
        {{"-f", "-+-+-other"}, 0, "from-the-other\n"},
        {{"-f", "-+-+-list"}, 1, ""},
        {{"--", "-+-+-list"}, 0, "./-+-+-list\n"},
        // After -- the marker is a name even where no file has it.
        {{"--", "-+-+-other"}, 0, "./-+-+-other\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = run(d.path, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// A viewer is named on the command line only: a -P or --viewer that a
// response file or a command's output holds (ls > list.txt in a folder with
// a file named --viewer=sh), or that is a file's name (markview * there), is
// refused before anything runs; the other options still work there.
TEST_F(Hostile, AViewerNamedInAListOrACommandsOutputIsRefused)
{
    harness::temp_dir d;
    d.file("--viewer=sh", "");
    d.file("evil.jpg", "touch PWNED\n");
    d.file("-Prm", "");
    d.file("keep.jpg", "x");
    d.file("list.txt", "--viewer=sh\nevil.jpg\n-Prm\nkeep.jpg\n");
    d.file("joined", "-fPrm keep.jpg\n");
    d.file("spaced", "-P rm keep.jpg\n");
    d.file("options", "-0 keep.jpg\n");
    const std::string refused = ": a viewer is named on the command line only\n";
    const std::string from_list = prog + ": list.txt: --viewer=sh" + refused + prog + ": list.txt: -Prm" + refused;
    const std::string from_cmd = prog + ": a command's output: ";
    const std::string a_name = ": names a file, never a viewer (put -- before the names)\n";
    const struct {
        lines args;
        int status;
        std::string err, out;
    } cases[] = {
        {{"-+-+-list.txt"}, 1, from_list, ""},
        {{"-f", "-+-+-list.txt"}, 1, from_list, ""},
        {{"-+-+-joined"}, 1, prog + ": joined: -fPrm" + refused, ""},
        {{"-+-+-spaced"}, 1, prog + ": spaced: -P" + refused, ""},
        {{"`ls`"}, 1, from_cmd + "--viewer=sh" + refused + from_cmd + "-Prm" + refused, ""},
        {{"`echo --viewer`", "sh", "evil.jpg"}, 1, from_cmd + "--viewer" + refused, ""},
        {{"x`echo ' -Prm'`"}, 1, from_cmd + "-Prm" + refused, ""},
        {{"`echo -`P`echo rm`"}, 1, from_cmd + "-Prm" + refused, ""},
        // The viewer on the command line, its name from a command, is the user's.
        {{"-P", "`echo true`", "keep.jpg"}, 0, "", "keep.jpg\n"},
        // Other options from a list or a command's output still count.
        {{"-+-+-options"}, 0, "", std::string("keep.jpg\0", 9)},
        {{"`echo -0`", "keep.jpg"}, 0, "", std::string("keep.jpg\0", 9)},
        // Names a wildcard finds are names, never options.
        {{"*"}, 0, "", "./--viewer=sh\n./-Prm\nevil.jpg\njoined\nkeep.jpg\nlist.txt\noptions\nspaced\n"},
        // Nor do the names the shell's * hands over name a viewer, though
        // they begin with -P or --viewer=; a -P that names no file does.
        {{"--viewer=sh", "-Prm", "evil.jpg", "keep.jpg"}, 1, prog + ": --viewer=sh" + a_name + prog + ": -Prm" + a_name, ""},
        {{"-Ptrue", "keep.jpg"}, 0, "", "keep.jpg\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        harness::run_opts o;
        o.program = prog;
        o.args = c.args;
        o.cwd = d.path;
        o.input = std::string(16, '\r');
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
        std::remove((root.path + "/shown").c_str());
        auto r = harness::run(o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        if (c.status != 0) {
            EXPECT_EQ(shown(), lines{});
        }
        EXPECT_NE(access((d.path + "/PWNED").c_str(), F_OK), 0) << "a command ran";
        EXPECT_EQ(access((d.path + "/keep.jpg").c_str(), F_OK), 0) << "the photo is gone";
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

// The ways in: one argument holding blanks, and a list that markview wrote,
// read back by --files-from. Each gives every hostile name whole.
struct WaysIn : Hostile {
    std::string trip = root.path + "/2024 trip";

    WaysIn()
    {
        EXPECT_EQ(mkdir(trip.c_str(), 0755), 0);
        EXPECT_TRUE(hostile::populate(trip));
    }

    // The hostile names, one of them (under -0 only) holding a newline,
    // each with prefix, as markview hands them on.
    static lines named(const std::string &prefix, bool with_newline)
    {
        lines want;
        for (const auto &n : hostile::names)
            if (with_newline || n.find('\n') == n.npos)
                want.push_back(prefix.empty() && hostile::dashed(n) ? "./" + n : prefix + n);
        return want;
    }

    // The names of a list ended by NULs.
    static lines nul_list(const std::string &out)
    {
        lines names;
        for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
            names.push_back(out.substr(at, end - at));
        return names;
    }
};

TEST_F(WaysIn, AnArgumentWithBlanksIsOneWord)
{
    // As a pattern: one wildcard word, its folder's blank a byte of it.
    lines want = named("2024 trip/", true);
    std::sort(want.begin(), want.end());
    expect_clean(run(root.path, {"2024 trip/*.jpg"}), want);
    expect_clean(run(root.path, {"2024 TRIP/*.JPG"}), want);
    // As a plain word: a name that is no file is still one name, and one
    // that is a file is that file; the argument after them is not lost.
    auto r = run(root.path, {"-0", "no such\tphoto\n.jpg", "2024 trip/my photo.jpg", "last"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("no such\tphoto\n.jpg\0" "2024 trip/my photo.jpg\0last\0", 47));
    EXPECT_EQ(shown(), (lines{"cannot open no such\tphoto\n.jpg", "2024 trip/my photo.jpg", "cannot open last"}));
}

TEST_F(WaysIn, AListWrittenIsReadBackTheSame)
{
    for (bool nul : {false, true}) {
        SCOPED_TRACE(nul ? "-0" : "newline");
        lines args;
        if (nul)
            args.push_back("-0");
        auto first = run(pics, [&] { lines a = args; a.push_back("*"); return a; }());
        EXPECT_EQ(first.status, 0);
        lines written = nul ? nul_list(first.out) : harness::lines_of(first.out);
        lines want = named("", true);
        if (!nul) {
            // The newline name came out as two lines; the note said so.
            EXPECT_EQ(first.err, newline_note(prog));
            want = named("", false);
            written.erase(std::remove_if(written.begin(), written.end(),
                                         [](const std::string &n) { return n == "new" || n == "line.jpg"; }),
                          written.end());
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written, want);

        // The list as written (in newline mode without the two halves).
        std::string list;
        for (const auto &n : written)
            list += n + (nul ? '\0' : '\n');
        const std::string path = root.file("picked.txt", list);
        lines again = args;
        again.push_back("--files-from=" + path);
        expect_clean(run(pics, again), want, "", nul);
        // Twice, once with the value as a word of its own, and a name after
        // them: the names stand where the options stand.
        again.insert(again.end(), {"--files-from", path, "--", "-draft.jpg"});
        lines twice = want;
        twice.insert(twice.end(), want.begin(), want.end());
        twice.push_back("./-draft.jpg");
        expect_clean(run(pics, again), twice, "", nul);
    }
}

TEST_F(WaysIn, AListHoldingAnOptionRunsNothing)
{
    // A folder holding -Prm and two photos: the list that markview -- *
    // writes, reviewed again as a response file or by --files-from, must
    // not become -P rm.
    harness::temp_dir d;
    for (const char *f : {"-Prm", "holiday1.jpg", "holiday2.jpg"})
        d.file(f, "x");
    harness::run_opts o;
    o.program = prog;
    o.cwd = d.path;
    o.input = std::string(8, '\r');
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    o.args = {"--", "-Prm", "holiday1.jpg", "holiday2.jpg"};
    auto r = harness::run(o);
    EXPECT_EQ(r.out, "./-Prm\nholiday1.jpg\nholiday2.jpg\n");
    d.file("picked.txt", r.out);
    for (const char *again : {"-+-+-picked.txt", "--files-from=picked.txt"}) {
        SCOPED_TRACE(again);
        o.args = {again};
        r = harness::run(o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "./-Prm\nholiday1.jpg\nholiday2.jpg\n");
        EXPECT_EQ(harness::dir_entries(d.path).size(), 4u) << "a file was deleted";
    }
}
