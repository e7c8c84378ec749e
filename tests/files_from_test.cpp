// Lists in: --files-from reads names one per line (NUL-ended with -0),
// exactly as stored, from a file, a pipe or standard input, where the
// option stands among the other arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/sizes.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;

const std::string prog = MARKVIEW_BIN;

// The names, each ended by a NUL.
std::string nul(const lines &names)
{
    std::string s;
    for (const auto &n : names)
        s += n + '\0';
    return s;
}

struct FilesFrom : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    harness::run_result run(const lines &args, const std::string &keys = std::string(16, '\r'))
    {
        return harness::run_viewing(viewer, dir.path, args, keys);
    }
};

TEST_F(FilesFrom, EachLineIsOneNameAsStored)
{
    dir.file("list", "\n a b \n\n*.jpg\n$HOME `x` 'q'\n-d\n./-e\n/abs\r\nlast");
    dir.file("list0", std::string("x\ny\0\0-z\0end", 11));
    dir.file("a.jpg", "");
    const struct {
        lines args;
        std::string out;
    } rows[] = {
        // Empty lines are skipped, a last line without its newline counts,
        // nothing is expanded or split, a CR is a byte of its name.
        {{"--files-from=list"}, " a b \n*.jpg\n$HOME `x` 'q'\n./-d\n./-e\n/abs\r\nlast\n"},
        {{"-0", "--files-from", "list0"}, nul({"x\ny", "./-z", "end"})},
        {{"--files-from=list0", "-0"}, nul({"x\ny", "./-z", "end"})},
        // The names stand where the option stands.
        {{"one", "--files-from=list0", "two", "-0", "--files-from=list0", "--", "--files-from=list0"},
         nul({"one", "x\ny", "./-z", "end", "two", "x\ny", "./-z", "end", "./--files-from=list0"})},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        auto res = run(r.args);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.out, r.out);
    }
}

TEST_F(FilesFrom, PipesOfAnySize)
{
    // bash's <(...) gives a pipe; 100,000 names are more than any buffer
    // (the 16-bit list holds fewer).
    const std::string count = sizes::dos_limits ? "1000" : "100000";
    harness::run_opts o;
    o.program = "/bin/bash";
    o.args = {"-c", "exec \"$0\" --files-from=<(seq -f 'n%g' " + count + ") --files-from <(printf 'a b\\n-c')", prog};
    o.cwd = dir.path;
    o.input = "\a\r\x1b";  // Ctrl-G says how many there are
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "n1 0/" + std::to_string(std::stoi(count) + 2) + "\n");
    EXPECT_EQ(r.out, "n1\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r n1", "/a /r n2"}));
}

TEST_F(FilesFrom, AFileThatCannotBeReadEndsTheRun)
{
    const struct {
        lines args;
        std::string err;
    } rows[] = {
        {{"a", "--files-from=missing"}, prog + ": missing: cannot open: No such file or directory\n"},
        {{"--files-from", "."}, prog + ": .: cannot read: Is a directory\n"},
        {{"--files-from", "bad\x1b]0;x\x07name"}, prog + ": bad?]0;x?name: cannot open: No such file or directory\n"},
        // Standard input gives the names only when the keys can come from
        // the terminal; the tests run without one.
        {{"--files-from=-"}, prog + ": --files-from=- needs a terminal for the keys\n"},
        {{"--files-from"}, prog + ": --files-from needs a file\n" + harness::usage(prog)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        auto res = run(r.args);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(res.out, "");
        EXPECT_TRUE(viewer.calls().empty());
    }
}

// A name longer than a path can be ends the run as soon as it is read,
// naming its line (its number among the NUL-ended names with -0): a file
// without line ends, a device or a pipe that never ends one is no list.
TEST_F(FilesFrom, ANameLongerThanAPathEndsTheRunAtOnce)
{
    const std::size_t longest = sizes::path_max - 1;
    const std::string too_long = " too long for a name (more than " + std::to_string(longest) + " bytes)\n";
    dir.file("over", "a\n\n" + std::string(longest + 1, 'x') + "\nb\n");
    dir.file("over0", "a\n" + std::string(1, '\0') + std::string(longest + 1, 'x'));
    dir.file("fits", "a\n" + std::string(longest, 'x') + "\n");
    const struct {
        lines args;
        int status;
        std::string err;
        std::size_t shown;
    } rows[] = {
        {{"--files-from=over"}, 1, prog + ": over: line 3:" + too_long, 0},
        {{"-0", "--files-from=over0"}, 1, prog + ": over0: name 2:" + too_long, 0},
        {{"--files-from=fits"}, 0, "", 2},
        {{"-0", "--files-from=fits"}, 1, prog + ": fits: name 1:" + too_long, 0},  // no NUL: one name
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        auto res = run(r.args);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(viewer.calls().size(), r.shown);
    }

    harness::run_opts o;
    o.program = "/bin/bash";
    o.args = {"-c", "exec \"$0\" --files-from=<(yes | tr -d '\\n')", prog};
    o.cwd = dir.path;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    auto res = harness::run(o);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.status, 1);
    const std::string why = ": line 1:" + too_long;
    EXPECT_EQ(res.err.substr(0, prog.size() + 10), prog + ": /dev/fd/") << res.err;
    EXPECT_EQ(res.err.substr(res.err.size() - std::min(res.err.size(), why.size())), why);
    EXPECT_TRUE(viewer.calls().empty());
}

// find ... | markview --files-from=- > list, keys typed at the terminal.
// The terminal opened for the keys becomes standard input and holds no
// descriptor of its own: the review has as many open as one of the same
// names given as arguments.
TEST_F(FilesFrom, StandardInputGivesTheNamesAndTheTerminalTheKeys)
{
    const std::string out = dir.path + "/out";
    const std::string path = viewer.bindir + ":/usr/bin:/bin";
    harness::fake_viewer shows{dir, "shows", "echo \"VIEW $1\""};
    const std::string shows_path = shows.bindir + ":" + path;
    // Reviews the names, marking all but -two; returns the descriptors the
    // review held while it awaited the first key.
    auto review = [&](bool from_stdin) {
        pty_child p = pty_start([&] {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            int names[2];
            if (fd < 0 || dup2(fd, 1) != 1 || pipe(names) != 0)
                return 127;
            const char list[] = "one\n-two\nthree four\n";
            if (from_stdin && (write(names[1], list, sizeof list - 1) != ssize_t(sizeof list - 1) ||
                               dup2(names[0], 0) != 0))
                return 127;
            close(names[0]);
            close(names[1]);
            setenv("PATH", shows_path.c_str(), 1);
            if (from_stdin)
                execl(prog.c_str(), prog.c_str(), "--viewer=shows", "--files-from=-", static_cast<char *>(nullptr));
            else
                execl(prog.c_str(), prog.c_str(), "--viewer=shows", "--", "one", "-two", "three four",
                      static_cast<char *>(nullptr));
            return 127;
        });
        std::size_t seen = 0;
        lines fds;
        for (const char *name : {"one", "./-two", "three four"}) {
            seen = pty_wait_text(p, std::string("VIEW ") + name + "\r\n", seen);
            EXPECT_NE(seen, std::string::npos) << name << ": " << p.screen;
            EXPECT_TRUE(pty_wait_keymode(p));
            if (fds.empty())
                fds = harness::dir_entries("/proc/" + std::to_string(p.pid) + "/fd");
            pty_send(p, std::string(name) == "./-two" ? " " : "\r");
        }
        int status = pty_wait_exit(p);
        pty_close(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(harness::slurp(out), "one\nthree four\n");
        return fds;
    };
    const lines piped = review(true);
    const lines given = review(false);
    EXPECT_FALSE(piped.empty());
    EXPECT_EQ(piped.size(), given.size()) << ::testing::PrintToString(piped);
}

}  // namespace
