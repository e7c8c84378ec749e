// Runs ahead and keys typed ahead, at a terminal: a slow stand-in viewer
// that says where its output went (the terminal, or a pipe of markview's)
// and records its process group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/memfree.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;

// "bad" fails; "big" writes more than markview keeps when it runs ahead, "h"
// and a number 50 MB; "slow..." takes five minutes, in two processes of its
// group, "long..." in one (far longer than any wait below, so that only an
// end markview gives them ends them in time); "helper..." leaves a process
// of its group behind, holding its output, and "helper-late" ends a second
// after that; "pause..." takes a second, "w" and a number 0.6 s; any other
// file takes a moment. Each ends with VIEW, the name, where its output goes,
// the width it was told and what the file holds. The file events says, in
// order, when each began and ended its work.
std::string viewer_script(const harness::temp_dir &dir)
{
    return R"(read -r _ _ _ _ pg _ < /proc/$$/stat
echo "$3 $pg" >> ')" + dir.path + R"(/groups'
echo "start $3" >> ')" + dir.path + R"(/events'
if [ -t 1 ]; then where=tty; else where=pipe; fi
case "$3" in
bad) echo "CANNOT bad" >&2; exit 3 ;;
big) [ $where = pipe ] && head -c 70000000 /dev/zero ;;
h[0-9]*) [ $where = pipe ] && head -c 50000000 /dev/zero ;;
slow*) sleep 300 & wait ;;
long*) exec sleep 300 ;;
helper-late) sleep 300 & sleep 1 ;;
helper*) sleep 300 & ;;
pause*) sleep 1 ;;
w[0-9]*) sleep 0.6 ;;
*) sleep 0.2 ;;
esac
echo "end $3" >> ')" + dir.path + R"(/events'
what=$(cat "$3" 2>/dev/null) || what=none
echo "VIEW $3 $where ${COLUMNS:-none} $what")";
}

struct Ahead : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir, "vpic.exe", viewer_script(dir)};
    std::string out_path = dir.path + "/out";
    pty_child p;
    std::size_t seen = 0;

    ~Ahead() override { pty_close(p); }

    // Added to ASAN_OPTIONS for markview, in the sanitizer's build.
    std::string asan_options;

    void start(const lines &args, int cols = 80)
    {
        std::vector<std::string> words{MARKVIEW_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::string path = viewer.bindir + ":/usr/bin:/bin", out = out_path, asan = asan_options;
        p = pty_start([=] {
            setenv("PATH", path.c_str(), 1);
            unsetenv("COLUMNS");
            if (!asan.empty()) {
                const char *was = std::getenv("ASAN_OPTIONS");
                setenv("ASAN_OPTIONS", ((was ? std::string(was) + ":" : "") + asan).c_str(), 1);
            }
            return pty_exec(out, words, cols);
        });
    }

    bool shown(const std::string &text)
    {
        std::size_t end = pty_wait_text(p, text, seen);
        if (end == std::string::npos)
            return false;
        seen = end;
        return true;
    }

    // Waits for file name to be shown (its output from where) and the
    // review to wait for a key.
    bool showing(const std::string &name, const std::string &where = "pipe")
    {
        return shown("VIEW " + name + " " + where) && pty_wait_keymode(p);
    }

    // Waits until done() holds, the terminal read meanwhile; gives up after
    // half a minute, which a loaded machine needs at most.
    bool until(const std::function<bool()> &done)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= give_up)
                return false;
            pty_wait_text(p, "\x01", p.screen.size(), 20);
        }
        return true;
    }

    bool called(const std::string &name)
    {
        return until([&] {
            for (const auto &c : viewer.shown())
                if (c == name)
                    return true;
            return false;
        });
    }

    // The names each viewer showed on the terminal, in order.
    lines views() const
    {
        lines v;
        for (std::size_t at = 0; (at = p.screen.find("VIEW ", at)) != std::string::npos; at += 5)
            v.push_back(p.screen.substr(at + 5, p.screen.find(' ', at + 5) - at - 5));
        return v;
    }

    // The process groups of the viewers run so far.
    std::vector<pid_t> groups() const
    {
        std::vector<pid_t> g;
        for (const auto &l : harness::lines_of(harness::slurp(dir.path + "/groups")))
            g.push_back(std::stoi(l.substr(l.rfind(' ') + 1)));
        return g;
    }

    // The process group of the first viewer run for name, or 0.
    pid_t group_of(const std::string &name) const
    {
        for (const auto &l : harness::lines_of(harness::slurp(dir.path + "/groups")))
            if (l.substr(0, l.rfind(' ')) == name)
                return std::stoi(l.substr(l.rfind(' ') + 1));
        return 0;
    }

    std::size_t count(const std::string &name) const
    {
        std::size_t n = 0;
        for (const auto &c : viewer.shown())
            n += c == name;
        return n;
    }

    // The children of markview, by their state letters (Z for a zombie).
    std::string children() const
    {
        std::string states;
        std::string ids = harness::slurp("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
        for (std::size_t at = 0; at < ids.size();) {
            std::size_t end = ids.find(' ', at);
            std::string stat = harness::slurp("/proc/" + ids.substr(at, end - at) + "/stat");
            if (stat.rfind(')') != std::string::npos)
                states += stat[stat.rfind(')') + 2];
            at = end == std::string::npos ? ids.size() : end + 1;
        }
        return states;
    }

    // Whether markview awaits a run it shows: the terminal out of key mode,
    // as for a viewer, and markview asleep in its wait for the run's output.
    // Out of key mode and not yet waiting, an interrupt from the terminal
    // would still end markview itself.
    bool awaiting_run() const
    {
        if (!(pty_settings(p).c_lflag & ICANON))
            return false;
        std::string stat = harness::slurp("/proc/" + std::to_string(p.pid) + "/stat");
        std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos || stat.compare(paren, 3, ") S") != 0)
            return false;
        long call = std::strtol(harness::slurp("/proc/" + std::to_string(p.pid) + "/syscall").c_str(), nullptr, 10);
#ifdef SYS_poll
        if (call == SYS_poll)
            return true;
#endif
        return call == SYS_ppoll;
    }

    std::size_t open_fds() const { return harness::dir_entries("/proc/" + std::to_string(p.pid) + "/fd").size(); }

    int ended()
    {
        int status = pty_wait_exit(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string list() const { return harness::slurp(out_path); }

    // The events of the viewers so far, "start NAME" and "end NAME", in order.
    lines events() const { return harness::lines_of(harness::slurp(dir.path + "/events")); }

    // The viewers at work now: markview's children not yet ended.
    long at_work() const
    {
        std::string states = children();
        return long(std::count_if(states.begin(), states.end(), [](char c) { return c != 'Z' && c != 'X'; }));
    }
};

// Whether no process of group g is alive. Its ended members may still wait
// to be reaped: those whose parent has gone are reaped by the system, when
// it gets to them.
bool group_dead(pid_t g)
{
    for (const auto &id : harness::dir_entries("/proc")) {
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = harness::slurp("/proc/" + id + "/stat");
        std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;  // gone meanwhile
        char state = 0;
        int parent = 0, group = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &parent, &group) == 3 && group == g &&
            state != 'Z' && state != 'X')
            return false;
    }
    return true;
}

// Whether group g is dead and its leader, a child of markview's, reaped.
bool group_gone(pid_t g) { return group_dead(g) && kill(g, 0) == -1 && errno == ESRCH; }

TEST_F(Ahead, EachKeyShowsTheRightFileAndTheMarksAreAsWithout)
{
    // The same keys, each after its file is shown, with and without runs
    // ahead; the last three come at once, passing two files undrawn.
    const lines files{"a", "b", "c", "d", "e", "f", "g"};
    struct step {
        const char *keys;
        const char *then;  // the file shown next
    };
    const step steps[] = {{"\r", "b"}, {"n", "c"}, {"p", "b"}, {" ", "c"}, {"\r", "d"},
                          {"p", "c"}, {"p", "b"}, {"\rn\r", "e"}};
    for (const char *ahead : {"--ahead=2", "--ahead=0"}) {
        SCOPED_TRACE(ahead);
        pty_close(p);
        seen = 0;
        lines args{ahead};
        args.insert(args.end(), files.begin(), files.end());
        start(args);
        ASSERT_TRUE(showing("a", "tty"));
        lines expected{"a"};
        for (const auto &s : steps) {
            pty_send(p, s.keys);
            ASSERT_TRUE(shown("VIEW " + std::string(s.then) + " ")) << p.screen;
            ASSERT_TRUE(pty_wait_keymode(p));
            expected.push_back(s.then);
        }
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(list(), "a\nb\nc\nd\n");
        if (std::string(ahead) == "--ahead=0") {
            // As it has always been: every file drawn, by a run at its turn.
            expected.insert(expected.end() - 1, {"c", "d"});
            EXPECT_EQ(viewer.shown().size(), expected.size());
            EXPECT_EQ(p.screen.find(" pipe "), std::string::npos);
        }
        EXPECT_EQ(views(), expected) << p.screen;
        for (pid_t g : groups())
            EXPECT_TRUE(until([&] { return group_gone(g); })) << g;
        std::remove((dir.path + "/groups").c_str());
        std::remove(viewer.log.c_str());
    }
}

TEST_F(Ahead, RunsNoLongerWantedAreEndedWithTheirGroupAndReaped)
{
    start({"a", "slow1", "slow2", "b", "c", "d", "e", "f"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(until([&] { return groups().size() == 3; }));
    const std::vector<pid_t> slow{group_of("slow1"), group_of("slow2")};
    for (pid_t g : slow)
        EXPECT_FALSE(group_dead(g));
    // Five keys at once pass both slow files: from d they are not wanted.
    pty_send(p, "nnnnn");
    ASSERT_TRUE(showing("d", "tty"));
    for (pid_t g : slow)
        EXPECT_TRUE(until([&] { return group_gone(g); })) << g;
    // Once the runs from d are done, nothing is left of them: no process,
    // no descriptor.
    ASSERT_TRUE(called("c") && called("e") && called("f"));
    EXPECT_TRUE(until([&] { return children().empty(); })) << children();
    std::size_t fds = open_fds();
    pty_send(p, "p");
    ASSERT_TRUE(showing("c"));
    ASSERT_TRUE(called("b"));
    EXPECT_TRUE(until([&] { return children().empty(); })) << children();
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(views(), (lines{"a", "d", "c"}));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    for (pid_t g : groups())
        EXPECT_TRUE(until([&] { return group_gone(g); })) << g;
}

TEST_F(Ahead, RunsAreEndedWhenTheReviewEndsWhileTheyRun)
{
    const struct {
        const char *name;
        std::function<void(pty_child &)> end;
        int code;
    } cases[] = {
        {"Esc", [](pty_child &c) { pty_send(c, "\033"); }, 0},
        {"Ctrl-C", [](pty_child &c) { pty_send(c, "\003"); }, 1},
        {"SIGTERM", [](pty_child &c) { kill(c.pid, SIGTERM); }, 128 + SIGTERM},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        pty_close(p);
        seen = 0;
        std::remove((dir.path + "/groups").c_str());
        start({"a", "slow1", "slow2"});
        ASSERT_TRUE(showing("a", "tty"));
        ASSERT_TRUE(until([&] { return groups().size() == 3; }));
        t.end(p);
        EXPECT_EQ(ended(), t.code);
        // It reaped its children before it ended, and their groups die.
        for (pid_t g : groups()) {
            EXPECT_TRUE(kill(g, 0) == -1 && errno == ESRCH) << g;
            EXPECT_TRUE(until([&] { return group_dead(g); })) << g;
        }
    }
    // Killed by a signal, it ends them on its way out too.
    pty_close(p);
    seen = 0;
    std::remove((dir.path + "/groups").c_str());
    start({"a", "slow1", "slow2"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(until([&] { return groups().size() == 3; }));
    kill(p.pid, SIGINT);
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // Its children are left to the system to reap; what counts is that no
    // process of their groups lives on.
    for (pid_t g : groups())
        EXPECT_TRUE(until([&] { return group_dead(g); })) << g;
}

TEST_F(Ahead, OutputPastTheBoundIsDrawnByARunWhenReached)
{
    start({"a", "big", "c"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(called("big") && called("c"));
    // The run that passed the bound is ended at once, not left blocked on
    // its pipe.
    ASSERT_TRUE(until([&] { return groups().size() == 3; }));
    EXPECT_TRUE(until([&] { return group_gone(group_of("big")); }));
    pty_send(p, "n");
    ASSERT_TRUE(showing("big", "tty"));
    pty_send(p, "n");
    ASSERT_TRUE(showing("c"));
    EXPECT_EQ(p.screen.find(std::string(64, '\0')), std::string::npos);
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
}

TEST_F(Ahead, ASizeChangeDropsWhatWasMadeForTheOldSize)
{
    start({"a", "b", "c"}, 80);
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(called("b"));
    ASSERT_TRUE(until([&] { return children().empty() && groups().size() == 3; }));
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(p.master, TIOCSWINSZ, &ws);  // the terminal sends SIGWINCH
    ASSERT_TRUE(until([&] { return count("b") == 2 && count("c") == 2; }));  // again, for 100
    pty_send(p, "n");
    ASSERT_TRUE(showing("b"));
    ASSERT_TRUE(shown(" 100"));
    EXPECT_EQ(count("b"), 2u) << "once for each size";
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(p.screen.find("b pipe 80"), std::string::npos);
}

TEST_F(Ahead, AFailureAheadIsReportedWhenItsFileIsReached)
{
    start({"a", "bad", "c"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(called("bad") && called("c"));
    ASSERT_TRUE(until([&] { return children().empty(); }));
    EXPECT_EQ(p.screen.find("CANNOT"), std::string::npos);
    pty_send(p, "\r");
    ASSERT_TRUE(shown("CANNOT bad"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("c"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\nbad\n");
}

TEST_F(Ahead, CtrlCWhileARunAheadIsAwaitedEndsThatRunOnly)
{
    start({"a", "long", "c"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(called("long"));
    pty_send(p, "n");
    ASSERT_TRUE(until([&] { return awaiting_run(); }));
    pty_send(p, "\x03");
    ASSERT_TRUE(until([&] { return group_gone(group_of("long")); }));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("c"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "long\n");
}

TEST_F(Ahead, OnForTheDefaultViewerOnlyUnlessAsked)
{
    const std::string other = dir.file("other", std::string("#!/bin/sh\n") + "printf '%s\\n' \"$*\" >> '" +
                                                    viewer.log + "'\n" + viewer_script(dir) + "\n", 0755);
    const struct {
        lines options;
        bool ahead;
    } cases[] = {
        {{}, true},
        {{"--ahead=0"}, false},
        {{"-P", other}, false},
        {{"-P", other, "--ahead=1"}, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::PrintToString(t.options));
        pty_close(p);
        seen = 0;
        std::remove(viewer.log.c_str());
        lines args = t.options;
        args.insert(args.end(), {"a", "b", "c"});
        start(args);
        ASSERT_TRUE(showing("a", "tty"));
        if (t.ahead) {
            ASSERT_TRUE(called("b"));
        }
        pty_send(p, "n");
        ASSERT_TRUE(showing("b", t.ahead ? "pipe" : "tty"));
        if (!t.ahead) {
            EXPECT_EQ(viewer.shown(), (lines{"a", "b"}));
        }
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
    }
}

TEST_F(Ahead, TheRunForTheFileBehindServesAStepBack)
{
    // Back one file after moving on by one and after a jump: in both, the
    // file behind was run ahead, once, and is served from that run.
    struct step {
        const char *key, *then, *from;  // from: where the file is drawn
    };
    const struct {
        std::vector<step> steps;
        const char *behind;
    } cases[] = {
        {{{"n", "b", "pipe"}, {"n", "c", "pipe"}}, "b"},
        {{{"\033[F", "f", "tty"}}, "e"},  // End
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.behind);
        pty_close(p);
        seen = 0;
        std::remove(viewer.log.c_str());
        start({"--ahead=2", "a", "b", "c", "d", "e", "f"});
        ASSERT_TRUE(showing("a", "tty"));
        for (const auto &st : c.steps) {
            if (std::string(st.from) == "pipe") {
                ASSERT_TRUE(called(st.then));
            }
            pty_send(p, st.key);
            ASSERT_TRUE(showing(st.then, st.from));
        }
        ASSERT_TRUE(called(c.behind));
        pty_send(p, "p");
        ASSERT_TRUE(showing(c.behind, "pipe"));
        EXPECT_EQ(count(c.behind), 1u);
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
    }
}

TEST_F(Ahead, ARunIsShownOnlyWhileItsFileIsTheOneItDrew)
{
    // The file after the one shown is changed once its run is done; it is
    // then drawn anew, at the terminal, as it is now. Unchanged, it is served
    // from its run, and Ctrl-L draws it anew all the same.
    const std::string red = dir.file("red", "old-red"), green = dir.path + "/green";
    const struct {
        const char *name;
        std::function<void()> change;
        const char *then;  // where green is drawn from, and what it holds
    } cases[] = {
        {"unchanged", [] {}, "pipe 80 old-grn"},
        {"replaced", [&] {
             dir.file("green.new", "new-green");
             ASSERT_EQ(std::rename((green + ".new").c_str(), green.c_str()), 0);
         }, "tty none new-green"},
        {"rewritten, its size and time as they were", [&] {
             struct stat st;
             ASSERT_EQ(stat(green.c_str(), &st), 0);
             dir.file("green", "new-grn");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, green.c_str(), times, 0), 0);
         }, "tty none new-grn"},
        {"removed", [&] { ASSERT_EQ(unlink(green.c_str()), 0); }, "tty none none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_close(p);
        seen = 0;
        std::remove(viewer.log.c_str());
        dir.file("green", "old-grn");
        start({red, green});
        ASSERT_TRUE(showing(red, "tty"));
        ASSERT_TRUE(called(green));
        ASSERT_TRUE(until([&] { return children().empty(); }));
        c.change();
        pty_send(p, "n");
        if (!shown("VIEW " + green + " " + c.then + "\r\n") || !pty_wait_keymode(p)) {
            ADD_FAILURE() << p.screen.substr(seen);
            continue;
        }
        if (std::string(c.name) == "unchanged") {
            pty_send(p, "\x0c");
            EXPECT_TRUE(shown("VIEW " + green + " tty none old-grn\r\n") && pty_wait_keymode(p)) << "Ctrl-L";
            EXPECT_EQ(count(green), 2u);
        }
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
    }
}

TEST_F(Ahead, AShowEndsWithItsViewerAndEndsWhatTheViewerLeft)
{
    // The viewer leaves a process that holds its output open: the show ends
    // when the viewer ends (shortly after, for what comes late), and the
    // process left is ended with the run's group. Reached after the run has
    // ended, and while it still runs.
    for (const char *name : {"helper", "helper-late"}) {
        SCOPED_TRACE(name);
        pty_close(p);
        seen = 0;
        std::remove((dir.path + "/groups").c_str());
        start({"--ahead=1", "a", name, "c"});
        ASSERT_TRUE(showing("a", "tty"));
        ASSERT_TRUE(called(name));
        if (std::string(name) == "helper") {
            ASSERT_TRUE(until([&] { return group_gone(group_of(name)); })) << "ended while ahead";
        }
        pty_send(p, "\r");
        ASSERT_TRUE(showing(name));
        EXPECT_TRUE(until([&] { return group_gone(group_of(name)); }));
        pty_send(p, "\r");
        ASSERT_TRUE(showing("c"));
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(list(), "a\n" + std::string(name) + "\n");
    }
}

TEST_F(Ahead, EndedFromOutsideWhileAViewerIsAwaited)
{
    // At every point of the review: here while the file reached is still
    // being drawn, by a run ahead or by the viewer run at its turn. The marks
    // are printed, and nothing of the viewer lives on.
    const struct {
        const char *name;
        std::function<void(pty_child &)> end;
        int code;
    } cases[] = {
        {"SIGTERM", [](pty_child &c) { kill(c.pid, SIGTERM); }, 128 + SIGTERM},
        {"SIGHUP", [](pty_child &c) { kill(c.pid, SIGHUP); }, 128 + SIGHUP},
        {"hangup", [](pty_child &c) { pty_hangup(c); }, 128 + SIGHUP},
    };
    for (const char *ahead : {"--ahead=1", "--ahead=0"})
        for (const auto &t : cases) {
            SCOPED_TRACE(std::string(ahead) + " " + t.name);
            pty_close(p);
            seen = 0;
            std::remove((dir.path + "/groups").c_str());
            std::remove(viewer.log.c_str());
            start({ahead, "a", "long"});
            ASSERT_TRUE(showing("a", "tty"));
            pty_send(p, "\r");
            ASSERT_TRUE(called("long"));
            if (std::string(ahead) == "--ahead=1") {
                ASSERT_TRUE(until([&] { return awaiting_run(); }));
            }
            t.end(p);
            EXPECT_EQ(ended(), t.code);
            EXPECT_EQ(list(), "a\n");
            pid_t g = group_of("long");
            EXPECT_TRUE(until([&] { return group_dead(g); }));
        }
}

TEST_F(Ahead, NoRunOutlivesMarkviewKilled)
{
    start({"a", "long1", "long2"});
    ASSERT_TRUE(showing("a", "tty"));
    ASSERT_TRUE(until([&] { return groups().size() == 3; }));
    const std::vector<pid_t> runs{group_of("long1"), group_of("long2")};
    kill(p.pid, SIGKILL);
    pty_wait_exit(p);
    for (pid_t g : runs)
        EXPECT_TRUE(until([&] { return group_dead(g); })) << g;
}

TEST_F(Ahead, TheBoundCountsTheMemoryHeld)
{
    // Thirty runs ahead whose viewers write 50 MB each: markview's peak
    // stays within the bound of what it keeps (64 MB) and a few MB of its
    // own, above a review of the same length that keeps next to nothing.
    // The sanitizer's build holds freed memory back for its checks, and pads
    // each block; that is the sanitizer's memory, not markview's.
    asan_options = "quarantine_size_mb=0:max_redzone=16";
    auto peak = [&](const std::string &prefix) -> long {
        pty_close(p);
        seen = 0;
        lines args{"--ahead=30"};
        for (int i = 0; i < 32; ++i)
            args.push_back(prefix + std::to_string(i));
        start(args);
        if (!showing(prefix + "0", "tty") || !called(prefix + "30") ||
            !until([&] { return children().empty(); }))
            return -1;
        std::string status = harness::slurp("/proc/" + std::to_string(p.pid) + "/status");
        std::size_t at = status.find("VmHWM:");
        long kb = at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
        pty_send(p, "\033");
        return ended() == 0 ? kb : -1;
    };
    // Short names: the 16-bit build's line holds 256 bytes.
    long small = peak("f"), big = peak("h");
    ASSERT_GT(small, 0);
    ASSERT_GT(big, 0);
    long limit_kb = (64 + 8) * 1024;
#ifdef __SANITIZE_ADDRESS__
    limit_kb += 64 * 1024 / 8;  // the sanitizer's shadow of the memory held
#endif
    EXPECT_LE(big - small, limit_kb) << "VmHWM " << small << " kB, then " << big << " kB";
}


TEST_F(Ahead, TheRunsAheadOfTheFirstFileStartBesideIt)
{
    // The first file takes a second to draw: the next two are drawn
    // meanwhile, and wait for no key.
    start({"pause", "b", "c", "d"});
    ASSERT_TRUE(showing("pause", "tty"));
    lines e = events();
    auto at = [&](const std::string &what) { return std::find(e.begin(), e.end(), what) - e.begin(); };
    ASSERT_LT(at("end pause"), long(e.size())) << p.screen;
    EXPECT_LT(at("start b"), at("end pause"));
    EXPECT_LT(at("start c"), at("end pause"));
    // Only the window's worth.
    EXPECT_EQ(at("start d"), long(e.size()));
    pty_send(p, "n");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
}

TEST_F(Ahead, FurtherAheadWhileTheViewerIsSlowerThanTheKeys)
{
    // Each file takes 0.6 s and a key comes as soon as a file is shown:
    // two files ahead cannot keep up, and the window reaches further, with
    // no more viewers at once than half the cores this test may use (and
    // the memory available bears, a quarter of a GB each), nor fewer than the
    // window of two ahead and the one behind.
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    long most = cores / 2, free_mb = long(memory_available() >> 20);
    most = std::max(3L, std::min(most, free_mb / 256));
    lines files;
    for (int i = 10; i < 30; ++i)
        files.push_back("w" + std::to_string(i));
    start(files);
    ASSERT_TRUE(showing("w10", "tty"));
    long seen_most = at_work();
    for (std::size_t i = 1; i < files.size(); ++i) {
        pty_send(p, "n");
        ASSERT_TRUE(shown("VIEW " + files[i] + " ")) << p.screen;
        seen_most = std::max(seen_most, at_work());
        ASSERT_TRUE(pty_wait_keymode(p));
        seen_most = std::max(seen_most, at_work());
    }
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(views(), files);
    EXPECT_LE(seen_most, most);
    if (most < 4)
        GTEST_SKIP() << "room for " << most << " viewers at once: as many as two files ahead take";
    // The run for the file behind is over by the time it is behind: at
    // work are the runs ahead alone, one fewer than the room, and more
    // than the two of the window as it starts.
    EXPECT_GE(seen_most, std::min(4L, most - 1));
}

TEST_F(Ahead, TwoAheadWhileTheKeysAreSlowerThanTheViewer)
{
    // Each file takes a moment, each key comes 0.6 s after its file is
    // shown: the window stays at two files ahead (and the one behind).
    const lines files{"a", "b", "c", "d", "e", "f", "g"};
    start(files);
    ASSERT_TRUE(showing("a", "tty"));
    for (std::size_t i = 1; i < 5; ++i) {
        pty_wait_text(p, "\x01", p.screen.size(), 600);
        // No run for a file more than two past the one shown.
        for (const auto &l : harness::lines_of(harness::slurp(dir.path + "/groups")))
            EXPECT_LE(l.substr(0, l.find(' ')), files[i + 1]) << "while " << files[i - 1] << " is shown";
        pty_send(p, "n");
        ASSERT_TRUE(showing(files[i]));
    }
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
}
}  // namespace
