// The built program as a user meets it: a recording viewer on a private PATH,
// keys on a pipe, the list on stdout.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sizes.h"
#include "tests/support/harness.h"

namespace {

using harness::run_opts;
using lines = std::vector<std::string>;

const std::string prog = MARKVIEW_BIN;
const std::string help = harness::help_text;

// Run with LEAVE_NONBLOCK set, this program stands in for a viewer that
// leaves its standard input non-blocking, and does nothing else.
[[maybe_unused]] const bool leaves_nonblock = [] {
    if (!std::getenv("LEAVE_NONBLOCK"))
        return false;
    int flags = fcntl(0, F_GETFL);
    std::_Exit(flags != -1 && fcntl(0, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : 1);
}();

struct Markview : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    // A run in dir with the viewer alone on PATH and the files of a
    // response file named list.
    run_opts with_list(const std::string &names, const std::string &keys)
    {
        dir.file("list", names);
        run_opts o;
        o.args = {"-+-+-list"};
        o.cwd = dir.path;
        o.input = keys;
        // '!' must not start a real shell.
        o.env = {{"PATH", viewer.bindir}, {"SHELL", "/bin/true"}};
        return o;
    }
};

TEST_F(Markview, PicksTheFilesMarkedWithCarriageReturn)
{
    auto r = harness::run(with_list("one\r\ntwo\r\nthree\r\n", "\r \r"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "one\nthree\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r one", "/a /r two", "/a /r three"}));
}

TEST_F(Markview, EveryKeyThroughTheProgram)
{
    // p on the first file, mark a, Ctrl-G, back, help, Ctrl-L, unmark a,
    // mark b by LF, '!' (refused: the keys come from a pipe), n over c,
    // which ends the review.
    auto o = with_list("a\nb\nc\n", "p\r\ap?\x0c \n!n");
    o.env[1] = {"SHELL", dir.file("shell", "#!/bin/sh\necho shell >> '" + viewer.log + "'\n", 0755)};
    auto r = harness::run(o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "b\n");
    EXPECT_EQ(r.err, "b 1/3\n" + help + prog + ": no terminal for !\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r b", "/a /r a", "/a /r a", "/a /r b", "/a /r c", "/a /r c"}));
}

TEST_F(Markview, EndOfKeysEscapeAndQKeepTheMarks)
{
    // q quits as Esc does: the Enter after it marks nothing.
    for (std::string keys : {"\r\r", "\r\r\033", "\r\rq\r"}) {
        auto r = harness::run(with_list("a b c", keys));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "a\nb\n");
    }
}

TEST_F(Markview, CtrlCAbortsWithNothingPrinted)
{
    auto r = harness::run(with_list("a b c", "\r\r\003\r"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(viewer.calls().size(), 3u);
}

TEST_F(Markview, NamesGoOutAsGiven)
{
    auto r = harness::run(with_list("dir\\a.gif x/b.gif", "\r\r"));
    EXPECT_EQ(r.out, "dir\\a.gif\nx/b.gif\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r dir\\a.gif", "/a /r x/b.gif"}));
}

TEST_F(Markview, ViewerOutputStaysOffTheList)
{
    harness::fake_viewer noisy(dir, "loud", "echo viewer-noise");
    auto o = with_list("a b", "\r\r");
    o.args = {"-Ploud", "-+-+-list"};
    o.env = {{"PATH", noisy.bindir}};

    // Without a terminal it goes to handle 2.
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(r.err, "viewer-noise\nviewer-noise\n");

    // With one it goes to the terminal.
    o.ctty = true;
    r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.tty.find("viewer-noise"), std::string::npos) << r.tty;
}

TEST_F(Markview, ViewerIsLookedForBeforeTheReview)
{
    dir.file("broken", "#!" + dir.path + "/no-such-interpreter\n", 0755);
    const std::string broken = dir.path + "/broken";
    const std::string not_found =
        ": viewer not found (looked along PATH and beside markview; name one with -P or --viewer)\n";
    struct row {
        std::string viewer, names;
        int status;
        std::string out, err;
    };
    const row rows[] = {
        {"no-such-viewer", "a b", 1, "", prog + ": no-such-viewer" + not_found},
        {"./no-such-viewer", "a b", 1, "", prog + ": ./no-such-viewer" + not_found},
        {"vpic.exe/", "a b", 1, "", prog + ": vpic.exe/" + not_found},
        // In the current directory, but that is never searched.
        {"list", "a b", 1, "", prog + ": list" + not_found},
        // Nothing to review: nothing is looked for.
        {"no-such-viewer", "", 0, "", ""},
        // Found, but it cannot start: each showing says which and why.
        {broken, "a b", 0, "a\nb\n",
         prog + ": " + broken + ": No such file or directory\n" + prog + ": " + broken +
             ": No such file or directory\n" + prog + ": " + broken + ": No such file or directory\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.viewer + " " + r.names);
        auto o = with_list(r.names, "\x0c\r\r");
        o.args = {"-P", r.viewer, "-+-+-list"};
        auto res = harness::run(o);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, r.err);
    }
    EXPECT_TRUE(viewer.calls().empty());
}

TEST_F(Markview, RefusesToWriteTheListToATerminal)
{
    const std::string redirect = prog + ": you should redirect stdout, or use option -f.\n";
    const std::string usage = harness::usage(prog);
    struct row {
        std::string names;
        bool pty;
        int status;
        std::string err;
    };
    const row rows[] = {
        {"a", true, 1, redirect},
        {"-x a", true, 1, redirect},  // the redirect check comes first
        {"-x a", false, 1, harness::unknown_option(prog, "-x") + usage},
        {"a -P", false, 1, prog + ": list: -P: a viewer is named on the command line only\n"},
        {"-f a", true, 0, ""},
        {"", false, 0, ""},  // no files: nothing to review, nothing printed
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.names + (r.pty ? " (terminal)" : ""));
        auto o = with_list(r.names, "\r");
        o.stdout_pty = r.pty;
        std::remove(viewer.log.c_str());
        auto res = harness::run(o);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.err, r.err);
        if (r.status == 1) {
            EXPECT_EQ(res.out, "");
            EXPECT_TRUE(viewer.calls().empty());
        }
    }
}

// An option given a wrong value, or none, is named before the usage, and
// nothing is reviewed.
TEST_F(Markview, OptionMistakesAreSaidBeforeTheUsage)
{
    const std::string ahead_range = " is not a number from 0 to 30\n";
    const struct {
        lines args;
        std::string err;  // before the usage
    } rows[] = {
        {{"--ahead=50", "a"}, prog + ": --ahead: 50" + ahead_range},
        {{"--ahead=31", "a"}, prog + ": --ahead: 31" + ahead_range},
        {{"--ahead", "abc", "a"}, prog + ": --ahead: abc" + ahead_range},
        {{"--ahead=-1", "a"}, prog + ": --ahead: -1" + ahead_range},
        {{"--ahead=", "a"}, prog + ": --ahead needs a number from 0 to 30\n"},
        {{"a", "--ahead"}, prog + ": --ahead needs a number from 0 to 30\n"},
        {{"a", "-P"}, prog + ": -P needs a viewer\n"},
        {{"a", "-fP"}, prog + ": -P needs a viewer\n"},
        {{"a", "--viewer"}, prog + ": --viewer needs a command\n"},
        {{"a", "--files-from"}, prog + ": --files-from needs a file\n"},
        {{"--viewer", "\"\"", "a"}, prog + ": --viewer: an empty program name\n"},
        {{"--viewer", "'' -x", "a"}, prog + ": --viewer: an empty program name\n"},
        {{"-x", "--ahead=99", "a"}, harness::unknown_option(prog, "-x")},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        std::remove(viewer.log.c_str());
        run_opts o;
        o.args = r.args;
        o.cwd = dir.path;
        o.input = "\r";
        o.env = {{"PATH", viewer.bindir}};
        auto res = harness::run(o);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.err + harness::usage(prog));
        EXPECT_EQ(res.out, "");
        EXPECT_TRUE(viewer.calls().empty());
    }
}

TEST_F(Markview, WriteErrorsOnStdoutFail)
{
    // The journal keeps the marks (its tests show -r bringing them back).
    const std::string kept = "; the journal keeps the marks: -r brings them back\n";
    auto o = with_list("a b", "\r\r");
    o.stdout_path = "/dev/full";
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog + ": write error on stdout: No space left on device" + kept);

    o = with_list("c d", "\r\r");
    o.stdout_closed = true;
    r = harness::run(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog + ": write error on stdout: Broken pipe" + kept);
}

TEST_F(Markview, KeysGoOnThroughAPipeAViewerLeftNonBlocking)
{
    // Each key comes a while after the viewer has left and the review waits
    // on an empty pipe; only the end of the pipe ends the review.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string left = dir.path + "/left";
    harness::fake_viewer nonblocking(dir, "nonblocking",
                                     "LEAVE_NONBLOCK=1 '" + std::string(self) + "' && echo \"$3\" >> '" + left + "'");
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    std::thread typist([&] {
        for (std::size_t n = 1; n <= 2; ++n) {
            for (int waited = 0; harness::lines_of(harness::slurp(left)).size() < n && waited < 10000; waited += 10)
                usleep(10000);
            usleep(200000);
            if (write(keys[1], "\r", 1) != 1)
                break;
        }
        close(keys[1]);
    });
    run_opts o;
    o.args = {"-P", "nonblocking", "a", "b", "c"};
    o.cwd = dir.path;
    o.stdin_fd = keys[0];
    o.env = {{"PATH", nonblocking.bindir}};
    auto r = harness::run(o);
    typist.join();
    EXPECT_TRUE(fcntl(keys[0], F_GETFL) & O_NONBLOCK) << "the viewer left the pipe blocking";
    close(keys[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(harness::slurp(left), "a\nb\nc\n");
}

TEST_F(Markview, ResponseFileNamedAfterTheMarker)
{
    dir.file(" list", "spaced");
    dir.file("list", "plain");
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    const row rows[] = {
        {{"\t -+-+-list"}, "plain\n"},
        // Blanks after the marker belong to the name.
        {{"-+-+-", "list"}, "spaced\n"},
    };
    for (const auto &r : rows) {
        run_opts o;
        o.args = r.args;
        o.cwd = dir.path;
        o.input = "\r";
        o.env = {{"PATH", viewer.bindir}};
        auto res = harness::run(o);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.out, r.out);
    }
}

TEST_F(Markview, ResponseFilesFromStandardInputAndProcessSubstitution)
{
    // Standard input gives the names, and then no keys: the first file is
    // shown and the review ends as at ESC.
    run_opts o;
    o.args = {"-+-+-/dev/stdin"};
    o.cwd = dir.path;
    o.input = "one two\r\nthree\r\n";
    o.env = {{"PATH", viewer.bindir}};
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(viewer.calls(), lines{"/a /r one"});
    std::remove(viewer.log.c_str());

    // A pipe from bash's <(...), with the keys on standard input.
    o.program = "/bin/bash";
    o.args = {"-c", "exec \"$0\" -+-+-<(printf '%s\\n' one two three)", prog};
    o.input = "\r \r";
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "one\nthree\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r one", "/a /r two", "/a /r three"}));
}

TEST_F(Markview, UnusableResponseFilesAreRefusedWhole)
{
    struct row {
        std::string arg;
        int status;
        std::string err;
    };
    std::vector<row> rows = {
        {"-+-+-missing", 1, prog + ": missing: cannot open: No such file or directory\n"},
        {"-+-+-", 1, prog + ": : cannot open: No such file or directory\n"},
        {"-+-+-.", 1, prog + ": .: cannot read: Is a directory\n"},
    };
    if (sizes::dos_limits) {
        // The text block holds the program name, a blank, the file and a
        // NUL in at most 65,535 bytes; the vector four bytes a word and four
        // more. Carriage returns take no room.
        const std::size_t room = sizes::block_max - prog.size() - 2;
        std::string full;  // words as long as a name may be, a line each
        while (full.size() < room)
            full += std::string(std::min(sizes::path_max - 1, room - full.size() - 1), 'x') + "\n";
        dir.file("fits", full + "\r\r\x1A" + std::string(100, 'y'));
        dir.file("big", full + "x");
        std::string many;
        for (std::size_t i = 0; i < sizes::block_max / sizes::ptr_bytes; ++i)
            many += "a\n";
        dir.file("many", many);
        rows.push_back({"-+-+-big", 1, prog + ": big: too big\n"});
        rows.push_back({"-+-+-many", 1, prog + ": many: too big\n"});
        rows.push_back({"-+-+-fits", 0, ""});
    } else {
        std::string words;
        for (int i = 0; i < 30000; ++i)
            words += "name" + std::to_string(100000 + i) + "\r\n";
        dir.file("fits", words);
        rows.push_back({"-+-+-fits", 0, ""});
    }
    // A word longer than a path can be is refused, naming its line.
    const std::size_t longest = sizes::path_max - 1;
    dir.file("long", "a b\r\nc " + std::string(longest + 1, 'w') + " d\n");
    dir.file("longest", "a b\nc " + std::string(longest, 'w') + "\n");
    rows.push_back({"-+-+-long", 1,
                    prog + ": long: line 2: too long for a name (more than " + std::to_string(longest) + " bytes)\n"});
    rows.push_back({"-+-+-longest", 0, ""});
    for (const auto &r : rows) {
        SCOPED_TRACE(r.arg);
        run_opts o;
        o.args = {r.arg};
        o.cwd = dir.path;
        o.env = {{"PATH", viewer.bindir}};
        auto res = harness::run(o);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(res.out, "");
    }
    EXPECT_EQ(viewer.calls().size(), 2u);  // the ones that fit

    // A pipe that never ends a word is refused as soon as one is too long.
    run_opts o;
    o.program = "/bin/bash";
    o.args = {"-c", "exec \"$0\" -+-+-<(yes | tr -d '\\n')", prog};
    o.cwd = dir.path;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    auto res = harness::run(o);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.status, 1);
    const std::string why = ": line 1: too long for a name (more than " + std::to_string(longest) + " bytes)\n";
    EXPECT_EQ(res.err.substr(0, prog.size() + 10), prog + ": /dev/fd/") << res.err;
    EXPECT_EQ(res.err.substr(res.err.size() - std::min(res.err.size(), why.size())), why);
}

TEST_F(Markview, NulEndedNamesSurviveXargs)
{
    mkdir((dir.path + "/pics").c_str(), 0755);
    const lines names = {" lead.png", "a b.png", "line\nbreak.png", "tab\there.png", "trail.png "};
    for (const auto &n : names)
        dir.file("pics/" + n, "");
    run_opts o;
    o.args = {"-0", "*"};
    o.cwd = dir.path + "/pics";
    o.input = std::string(names.size(), '\r');
    o.env = {{"PATH", viewer.bindir}};
    o.stdout_path = dir.path + "/out";
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want;
    for (const auto &n : names)
        want += n + '\0';
    EXPECT_EQ(harness::slurp(o.stdout_path), want);

    // Read back by xargs -0, every name is one argument, blanks and newlines kept.
    mkdir((dir.path + "/keep").c_str(), 0755);
    run_opts x;
    x.program = "/bin/sh";
    x.args = {"-c", "cd pics && xargs -0 cp -t ../keep -- < ../out", "sh"};
    x.cwd = dir.path;
    r = harness::run(x);
    EXPECT_EQ(r.status, 0) << r.err;
    auto kept = harness::dir_entries(dir.path + "/keep");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, names);
}

TEST_F(Markview, TheListsOwnFileIsNotReviewed)
{
    mkdir((dir.path + "/pics").c_str(), 0755);
    dir.file("pics/a.png", "");
    dir.file("pics/picked.txt", "");
    struct row {
        std::vector<std::string> args;
        std::string out_file;  // in dir
        lines shown;
    } rows[] = {
        {{"*"}, "pics/picked.txt", {"a.png"}},
        {{"../pics/*"}, "pics/picked.txt", {"../pics/a.png"}},
        // Another list is reviewed like any file.
        {{"*"}, "other.txt", {"a.png", "picked.txt"}},
        // Under another name, through a second link.
        {{"*"}, "linked.txt", {"a.png"}},
    };
    ASSERT_EQ(link((dir.path + "/pics/picked.txt").c_str(), (dir.path + "/linked.txt").c_str()), 0);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args[0] + " > " + r.out_file);
        std::remove(viewer.log.c_str());
        run_opts o;
        o.args = r.args;
        o.cwd = dir.path + "/pics";
        o.input = "\r\r";
        o.env = {{"PATH", viewer.bindir}};
        o.stdout_path = dir.path + "/" + r.out_file;
        auto res = harness::run(o);
        EXPECT_EQ(res.status, 0) << res.err;
        lines calls;
        for (const auto &n : r.shown)
            calls.push_back("/a /r " + n);
        EXPECT_EQ(viewer.calls(), calls);
    }
}

TEST_F(Markview, AFileOfTheListsNameAndInodeOnAnotherFileSystemIsReviewed)
{
    // The list on one tmpfs; on another, files of its name until one has its
    // inode number.
    const std::string lists = dir.path + "/lists", pics = dir.path + "/pics";
    ASSERT_EQ(mkdir(lists.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(pics.c_str(), 0755), 0);
    std::string got = harness::in_child([&]() -> std::string {
        std::string refused = harness::own_mounts();
        if (!refused.empty())
            return "refused: " + refused;
        for (const auto &at : {lists, pics})
            if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string("refused: tmpfs: ") + std::strerror(errno);
        struct stat list, st;
        dir.file("lists/picked.txt", "");
        if (stat((lists + "/picked.txt").c_str(), &list) != 0)
            return "no list";
        const std::string pic = pics + "/picked.txt";
        for (int i = 0;; ++i) {
            dir.file("pics/picked.txt", "");
            if (stat(pic.c_str(), &st) == 0 && st.st_ino == list.st_ino)
                break;
            if (i == 10000 || rename(pic.c_str(), (pic + std::to_string(i)).c_str()) != 0)
                return "refused: no inode number in common";
        }
        run_opts o;
        o.args = {"picked.txt", "../lists/picked.txt"};
        o.cwd = pics;
        o.input = "\r\r";
        o.env = {{"PATH", viewer.bindir}};
        o.stdout_path = lists + "/picked.txt";
        auto r = harness::run(o);
        std::string out = std::to_string(r.status) + " " + r.err + harness::slurp(lists + "/picked.txt");
        for (const auto &call : viewer.calls())
            out += call + "\n";
        return out;
    });
    if (got.rfind("refused: ", 0) == 0)
        GTEST_SKIP() << "the kernel refuses a namespace of the test's own, " << got.substr(9);
    EXPECT_EQ(got, "0 picked.txt\n/a /r picked.txt\n");
}

TEST_F(Markview, OptionsBeforeTheResponseFile)
{
    harness::fake_viewer other(dir, "other");
    dir.file("list", "a\nb c\n");
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string viewer_log;  // whose calls to look at: "vpic" or "other"
    } rows[] = {
        {{"-P", "other", "-+-+-list"}, 0, "a\nb\nc\n", "other"},
        {{"-Pother", "-0", "-+-+-list"}, 0, std::string("a\0b\0c\0", 6), "other"},
        {{"-f0", "-+-+-list"}, 0, std::string("a\0b\0c\0", 6), "vpic"},
        // After a file name the marker is an option again, and not a known one.
        {{"x", "-+-+-list"}, 1, "", "vpic"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        std::remove(viewer.log.c_str());
        std::remove(other.log.c_str());
        run_opts o;
        o.args = r.args;
        o.cwd = dir.path;
        o.input = "\r\r\r";
        o.env = {{"PATH", viewer.bindir + ":" + other.bindir}};
        auto res = harness::run(o);
        EXPECT_EQ(res.status, r.status) << res.err;
        EXPECT_EQ(res.out, r.out);
        if (r.status == 0) {
            auto &used = r.viewer_log == "other" ? other : viewer;
            EXPECT_EQ(used.calls(), (lines{"/a /r a", "/a /r b", "/a /r c"}));
        } else
            EXPECT_EQ(res.err, harness::unknown_option(prog, "-+") + harness::usage(prog));
    }
}

TEST_F(Markview, HelpAndVersionOnStandardOutput)
{
    // Help wins over the version, whichever comes first.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"-h"}, {"-f", "--help", "a"},
                                                 {"--help", "--version"}, {"-h", "--version"}, {"--version", "-h"}}) {
        SCOPED_TRACE(args[0]);
        run_opts o;
        o.args = args;
        o.stdout_pty = true;  // no redirect message for these
        auto r = harness::run(o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string out = r.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(out.rfind(harness::usage(prog), 0), 0u) << out;
        for (const char *option : {"-f ", "-v ", "-0, --print0", "-P viewer", "-+-+-file", "--  ", "--version",
                                   "--viewer=COMMAND", "MARKVIEW_VIEWER", "--files-from=FILE", "-R, --recursive", "--pairs "})
            EXPECT_NE(out.find(option), std::string::npos) << option;
        EXPECT_NE(out.find("Keys:\n" + help), std::string::npos) << out;
    }
    run_opts o;
    o.args = {"--version"};
    o.stdout_pty = true;
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    // "markview", a blank, the numbers and dots of the version, a newline.
    EXPECT_EQ(r.out.rfind("markview ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find_first_not_of("0123456789.", 9), r.out.size() - 2) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
    EXPECT_GT(r.out.size(), 11u);

    o.args = {"--helpme"};
    o.stdout_pty = false;
    r = harness::run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, harness::unknown_option(prog, "--helpme") + harness::usage(prog));
}

TEST_F(Markview, NoStatusLineWithPipedKeys)
{
    auto o = with_list("a b", "\r n");
    o.ctty = true;
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(r.tty, "");
}

}  // namespace
