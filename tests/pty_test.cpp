// The whole program at a terminal: keys typed on a pseudo-terminal that is
// its standard input and controlling terminal, the list going to a file, a
// viewer on a private PATH that writes to the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/tty.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;

// The help as the terminal shows it, each newline as CR LF.
std::string on_screen(std::string text)
{
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\r');
    return text;
}
const std::string help_on_screen = on_screen(harness::help_text);

// The status line of the review: shown from the first column while a key is
// awaited, wiped to the end of the line before the next file's viewer runs.
std::string status_line(const std::string &text) { return "\r\033[K" + text; }
std::string status(const std::string &text) { return status_line(text) + "\r\033[K"; }
const std::string keys = "Enter mark  Space unmark  n/p  Esc done  ? help  ";
// Its first fields: the position, the mark (a marked file's in reverse
// video) and how many files are marked.
std::string head(const std::string &where, bool marked, int picked)
{
    return "[" + where + "] " + (marked ? "\033[7mmarked\033[m" : "unmarked") + "  " + std::to_string(picked) +
           " picked  ";
}
// The default viewer's review gives the shell's screen back last.
const std::string shell_screen = "\033[?1049l";

struct AtTheTerminal : ::testing::Test, pty_watch {
    harness::temp_dir dir;
    // Shows "VIEW name" on its standard output; "slow" takes long to view,
    // "nap" a little while.
    harness::fake_viewer viewer{dir, "vpic.exe",
                                "echo \"VIEW $3\"\ncase \"$3\" in slow) exec sleep 30;; nap) sleep 0.5;; esac"};
    std::string out_path = dir.path + "/out";

    ~AtTheTerminal() override { pty_close(p); }

    // A failed test says what the terminal showed after what it looked at
    // last, whether a key was awaited, and where the program was.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        std::string proc = "/proc/" + std::to_string(p.pid);
        bool running = p.pid > 0 && p.status < 0;
        std::fprintf(stderr, "screen after the last step seen: %s\nkey mode: %d; program: %s, waiting in %s\n",
                     ::testing::PrintToString(p.screen.substr(std::min(seen, p.screen.size()))).c_str(),
                     !(pty_settings(p).c_lflag & ICANON), running ? harness::slurp(proc + "/stat").c_str() : "ended",
                     running ? harness::slurp(proc + "/wchan").c_str() : "-");
    }

    // Starts markview on the files names, at a terminal cols wide (0: the
    // terminal does not say), with shell as $SHELL, in the locale named
    // (empty: ours), with keys_fd (-1: the terminal) as its standard input.
    void start(const lines &names, int cols = 0, const std::string &shell = "/bin/true",
               const std::string &locale = "", int keys_fd = -1)
    {
        std::vector<std::string> words{MARKVIEW_BIN};
        words.insert(words.end(), names.begin(), names.end());
        std::string path = viewer.bindir + ":/usr/bin:/bin";
        std::string out = out_path;
        p = pty_start([=] {
            if (keys_fd >= 0 && dup2(keys_fd, 0) != 0)
                return 127;
            setenv("PATH", path.c_str(), 1);
            setenv("SHELL", shell.c_str(), 1);
            if (!locale.empty())
                setenv("LC_ALL", locale.c_str(), 1);
            return pty_exec(out, words, cols);
        });
        before = p.found;
    }

    std::string list() const { return harness::slurp(out_path); }
};

TEST_F(AtTheTerminal, ArrowsHomeEndAndPageKeysMove)
{
    lines names;
    for (int i = 0; i < 12; ++i)
        names.push_back("f" + std::to_string(i));
    // Every viewer run in turn, none ahead, so that the calls are in order.
    names.insert(names.begin(), "--ahead=0");
    start(names);
    ASSERT_TRUE(showing("f0"));
    const struct {
        const char *keys;
        const char *next;  // the file shown next
    } steps[] = {
        {"\033[C", "f1"},  // Right
        {"\033[B", "f2"},  // Down
        {"\033[D", "f1"},  // Left
        {"\033OA", "f0"},  // Up, as a terminal in application mode sends it
        {"\033[A\033OC", "f1"},  // Up on the first file does nothing
        {"\033[F", "f11"},       // End
        {"\033[H", "f0"},        // Home
        {"\033[6~", "f10"},      // PgDn
        {"\033[6~", "f11"},      // PgDn stops at the last file
        {"\033[6~\033[5~", "f1"},  // and there neither moves nor ends the review
        {"\033[5~", "f0"},         // PgUp stops at the first
        {"\033[5~\033[4~", "f11"},  // and there does nothing; End
        {"\033[1~", "f0"},          // Home
        // The letters of the scan codes are no keys; Ctrl-End's modifier is
        // ignored.
        {"KMHPGOIQ\033[1;5F", "f11"},
    };
    lines calls{"/a /r f0"};
    for (const auto &step : steps) {
        SCOPED_TRACE(::testing::PrintToString(std::string(step.keys)));
        pty_send(p, step.keys);
        ASSERT_TRUE(showing(step.next));
        calls.push_back(std::string("/a /r ") + step.next);
    }
    pty_send(p, "\033[15~");  // F5: scan code 0x3F, '?'
    ASSERT_TRUE(shown(help_on_screen));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "f11\n");
    EXPECT_EQ(viewer.calls(), calls);
    EXPECT_TRUE(terminal_as_found());
}

TEST_F(AtTheTerminal, ASequenceThatIsNoKeyIsDroppedWholeAndTheFileShown)
{
    // Right behind a key that moves: a key with Alt, or a terminal's answer
    // to what a viewer asked. It is no key typed ahead: the file moved to is
    // drawn and its status line shown, and nothing in it acts as a key (the
    // blank in tmux's answer would unmark).
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"Alt-x", "\033x"},
        {"tmux's version", "\033P>|tmux 3.3a\033\\"},
        {"a colour, ended by BEL", "\033]11;rgb:1e1e/1e1e/1e1e\a"},
        {"a long CSI answer", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c"},
        {"a graphics answer", "\033_Gi=31;OK\033\\"},
        {"two answers", "\033[?62;4c\033P>|xterm(390) x\033\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_close(p);
        seen = 0;
        start({"a", "b"});
        ASSERT_TRUE(showing("a"));
        pty_send(p, "\r");
        ASSERT_TRUE(showing("b"));
        pty_send(p, "p" + c.bytes);
        ASSERT_TRUE(shown("VIEW a\r\n"));
        ASSERT_TRUE(shown(status_line(head("1/2", true, 1) + keys + "a")));
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(list(), "a\n");
    }
}

TEST_F(AtTheTerminal, CtrlCIsAKeyThatAbortsTheReview)
{
    start({"a", "b"});
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\x03");
    EXPECT_EQ(ended(), 1);
    EXPECT_EQ(list(), "");
    EXPECT_TRUE(terminal_as_found());
}

TEST_F(AtTheTerminal, CtrlCWhileTheViewerRunsEndsOnlyTheViewer)
{
    start({"slow", "b"});
    ASSERT_TRUE(shown("VIEW slow\r\n"));
    pty_send(p, "\x03");
    ASSERT_TRUE(pty_wait_keymode(p));  // long before the viewer would end by itself
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "slow\n");
    EXPECT_TRUE(terminal_as_found());
}

TEST_F(AtTheTerminal, KeysTypedWhileTheViewerRunsAreKept)
{
    start({"nap", "b"});
    ASSERT_TRUE(shown("VIEW nap\r\n"));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "nap\n");
}

TEST_F(AtTheTerminal, BangStartsTheShellOnTheTerminalAndTheReviewResumes)
{
    // The shell reads a line from its standard input and answers on its
    // standard output and error: all three must be the terminal. It knows
    // the file under review by MARKVIEW_FILE.
    const std::string shell = dir.file("shell",
                                       "#!/bin/sh\n"
                                       "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo SHELL ON THE TERMINAL\n"
                                       "echo \"FILE [$MARKVIEW_FILE]\"\n"
                                       "read line\n"
                                       "echo \"GOT $line\"\n"
                                       "echo \"ERR $line\" >&2\n",
                                       0755);
    start({"a", "b c", "d"}, 0, shell);
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b c"));
    pty_send(p, "!");
    ASSERT_TRUE(shown("(markview: type exit to return to the review)\r\nSHELL ON THE TERMINAL\r\n"
                      "FILE [b c]\r\n"));
    pty_send(p, "hello\n");
    ASSERT_TRUE(shown("GOT hello\r\nERR hello\r\n"));
    ASSERT_TRUE(showing("b c"));  // shown again after the shell
    pty_send(p, "\r");
    ASSERT_TRUE(showing("d"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\nb c\n");
    EXPECT_EQ(p.screen.find("no terminal"), std::string::npos);
    EXPECT_TRUE(terminal_as_found());
}

TEST_F(AtTheTerminal, BangWithAShellThatCannotRunSaysWhy)
{
    const struct {
        std::string shell, reason;
    } cases[] = {
        {dir.path + "/no-such-shell", "No such file or directory"},
        {"no-such-shell-on-path", "No such file or directory"},
        {dir.path, "Permission denied"},
        {dir.file("not-executable", "#!/bin/sh\n"), "Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shell);
        pty_close(p);
        seen = 0;
        std::remove(viewer.log.c_str());
        start({"a", "b"}, 0, c.shell);
        ASSERT_TRUE(showing("a"));
        pty_send(p, "!");
        ASSERT_TRUE(shown(std::string(MARKVIEW_BIN) + ": " + c.shell + ": cannot run: " + c.reason + "\r\n"));
        ASSERT_TRUE(showing("a"));  // shown again
        pty_send(p, "\r");
        ASSERT_TRUE(showing("b"));
        pty_send(p, "\033");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(list(), "a\n");
        EXPECT_EQ(p.screen.find("type exit"), std::string::npos);
        EXPECT_TRUE(terminal_as_found());
    }
}

TEST_F(AtTheTerminal, CtrlZDoesNothingWithoutAJobControlShell)
{
    // Here the program leads a session of its own: no shell would ever
    // continue it, and the system does not stop it.
    start({"--ahead=0", "a", "b"});
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\x1a");
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r b"}));
    EXPECT_TRUE(terminal_as_found());
}

TEST_F(AtTheTerminal, CtrlZSuspendsToTheShellAndFgResumes)
{
    // dash reads its lines in the terminal's own mode and never sets it, so
    // what the terminal holds while markview is stopped is what markview
    // left there. This viewer leaves echo off: the stop must still give the
    // shell the terminal as it was.
    harness::fake_viewer noecho{dir, "noecho", "echo \"VIEW $3\"\nstty -echo"};
    const std::string path = noecho.bindir + ":/usr/bin:/bin";
    p = pty_start([=] {
        setenv("PATH", path.c_str(), 1);
        setenv("PS1", "$ ", 1);
        unsetenv("ENV");
        execl("/bin/dash", "dash", "-i", static_cast<char *>(nullptr));
        return 127;
    });
    before = pty_settings(p);
    ASSERT_TRUE(shown("$ "));
    pty_send(p, std::string("'") + MARKVIEW_BIN + "' --ahead=0 -P noecho a b > '" + out_path + "'\n");
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\x1a");
    ASSERT_TRUE(shown("Stopped"));
    ASSERT_TRUE(shown("$ "));
    EXPECT_TRUE(terminal_as_found()) << "the terminal not put back while stopped";
    pty_send(p, "fg\n");
    ASSERT_TRUE(showing("a"));  // shown again, and keys read in key mode again
    EXPECT_EQ(pty_settings(p).c_lflag & (ICANON | ECHO), 0u);
    // A stop from outside, while a key is awaited: the same for the shell,
    // and on fg key mode and the status line come back.
    const std::string line = status_line(head("1/2", false, 0) + keys + "a");
    ASSERT_TRUE(shown(line));
    std::string children = harness::slurp("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
    pid_t markview = std::atoi(children.c_str());
    ASSERT_GT(markview, 0) << children;
    ASSERT_EQ(kill(markview, SIGTSTP), 0);
    ASSERT_TRUE(shown("Stopped"));
    ASSERT_TRUE(shown("$ "));
    EXPECT_TRUE(terminal_as_found()) << "key mode left on while stopped";
    pty_send(p, "fg\n");
    ASSERT_TRUE(shown(line));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    ASSERT_TRUE(shown("$ "));
    EXPECT_TRUE(terminal_as_found());
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(noecho.calls(), (lines{"/a /r a", "/a /r a", "/a /r b"}));
    pty_send(p, "exit\n");
    EXPECT_EQ(ended(), 0);
}

TEST_F(AtTheTerminal, CtrlZWithKeysFromAnotherTerminalStopsNothing)
{
    // markview ... < /dev/pts/N, in a job of its own under a shell that
    // would see it stop: whoever types there is not at the terminal the
    // shell reads, and no one there could bring the job back.
    pty_child keys = pty_open();
    const int keys_fd = keys.slave;
    std::vector<std::string> words{MARKVIEW_BIN, "a"};
    const std::string path = viewer.bindir + ":/usr/bin:/bin", out = out_path;
    p = pty_start([=] {
        setenv("PATH", path.c_str(), 1);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (dup2(keys_fd, 0) != 0)
                _exit(127);
            _exit(pty_exec(out, words));
        }
        setpgid(pid, pid);
        int status;
        while (waitpid(pid, &status, WUNTRACED) < 0) {
        }
        if (WIFSTOPPED(status)) {
            std::printf("STOPPED\n");
            std::fflush(stdout);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 99;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    });
    ASSERT_TRUE(shown("VIEW a\r\n"));
    ASSERT_TRUE(pty_wait_keymode(keys));
    pty_send(keys, "\x1a");
    pty_send(keys, "\r");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(p.screen.find("STOPPED"), std::string::npos);
    EXPECT_EQ(list(), "a\n");
    pty_close(keys);
}

TEST_F(AtTheTerminal, BangWithKeysFromAnotherTerminalRunsNoShell)
{
    // markview ... < /dev/pts/N: whoever types there is not at the terminal
    // the shell would get.
    const std::string ran = dir.path + "/shell-ran";
    const std::string shell = dir.file("shell", "#!/bin/sh\ntouch '" + ran + "'\n", 0755);
    pty_child keys = pty_open();
    const termios keys_before = pty_settings(keys);
    start({"a", "b"}, 0, shell, "", keys.slave);
    ASSERT_TRUE(shown("VIEW a\r\n"));
    ASSERT_TRUE(pty_wait_keymode(keys));
    pty_send(keys, "!");
    ASSERT_TRUE(shown(": no terminal for !\r\n"));
    ASSERT_TRUE(shown("VIEW a\r\n"));  // shown again, as after a failed shell
    ASSERT_TRUE(pty_wait_keymode(keys));
    pty_send(keys, "\r");
    ASSERT_TRUE(shown("VIEW b\r\n"));
    ASSERT_TRUE(pty_wait_keymode(keys));
    pty_send(keys, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
    EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the shell ran";
    EXPECT_TRUE(terminal_as_found());
    EXPECT_TRUE(same_settings(pty_settings(keys), keys_before));
    pty_close(keys);
}

TEST_F(AtTheTerminal, EndedFromOutside)
{
    const struct {
        const char *name;
        bool while_viewing;  // the third file's viewer is still running
        std::function<void(pty_child &)> act;
        int code;
        const char *list;
        bool hup_held = false;  // markview starts with SIGHUP blocked
    } cases[] = {
        // The marks are printed, and the status says who ended the review.
        {"SIGTERM", false, [](pty_child &c) { kill(c.pid, SIGTERM); }, 128 + SIGTERM, "a\n"},
        {"SIGTERM while viewing", true, [](pty_child &c) { kill(c.pid, SIGTERM); }, 128 + SIGTERM, "a\n"},
        {"SIGHUP", false, [](pty_child &c) { kill(c.pid, SIGHUP); }, 128 + SIGHUP, "a\n"},
        {"hangup", false, [](pty_child &c) { pty_hangup(c); }, 128 + SIGHUP, "a\n"},
        // The system hangs the terminal up first and sends SIGHUP after: a
        // signal held back until markview has ended shows that the hangup
        // alone gives the same answer.
        {"hangup before its SIGHUP", false, [](pty_child &c) { pty_hangup(c); }, 128 + SIGHUP, "a\n", true},
        {"SIGINT", false, [](pty_child &c) { kill(c.pid, SIGINT); }, 128 + SIGINT, ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        pty_close(p);
        seen = 0;
        // The child inherits the mask and keeps it across the exec.
        sigset_t hup, mask;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        pthread_sigmask(t.hup_held ? SIG_BLOCK : SIG_UNBLOCK, &hup, &mask);
        start({"--ahead=0", "a", t.while_viewing ? "nap" : "b", "c"});
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        ASSERT_TRUE(showing("a"));
        pty_send(p, "\r");
        if (t.while_viewing)
            ASSERT_TRUE(shown("VIEW nap\r\n"));
        else
            ASSERT_TRUE(showing("b"));
        t.act(p);
        EXPECT_EQ(ended(), t.code);
        EXPECT_EQ(list(), t.list);
        EXPECT_EQ(viewer.calls(), (lines{"/a /r a", t.while_viewing ? "/a /r nap" : "/a /r b"}));
        if (p.master >= 0) {
            EXPECT_TRUE(terminal_as_found());
        }
        std::remove(viewer.log.c_str());
    }
}

TEST_F(AtTheTerminal, KeysLeftWhenTheReviewEndsNeverReachTheShell)
{
    // Keys typed past the end, on every way out: what the shell would read
    // next, once markview has ended, is nothing. Here the shell's part is
    // played by markview's parent, which reads what is left.
    const struct {
        const char *name;
        std::vector<std::string> files;
        std::function<void(AtTheTerminal &, pid_t)> act;
        int code;
    } cases[] = {
        {"Enter on the last file", {"a"}, [](AtTheTerminal &t, pid_t) { pty_send(t.p, "\rls\r"); }, 0},
        {"q", {"a"}, [](AtTheTerminal &t, pid_t) { pty_send(t.p, "qls\r"); }, 0},
        {"Ctrl-C", {"a"}, [](AtTheTerminal &t, pid_t) { pty_send(t.p, "\x03ls\r"); }, 1},
        // Typed while the viewer still draws, then markview is ended.
        {"SIGTERM", {"slow"},
         [](AtTheTerminal &t, pid_t m) {
             pty_send(t.p, "ls\r");
             ASSERT_TRUE(t.shown("ls"));  // echoed: the line is in the terminal
             kill(m, SIGTERM);
         },
         128 + SIGTERM},
        // Typed while stopped, then a signal that ends markview.
        {"SIGUSR1", {"a"},
         [](AtTheTerminal &t, pid_t m) {
             kill(m, SIGSTOP);
             pty_send(t.p, "ls\r");
             kill(m, SIGUSR1);
             kill(m, SIGCONT);
         },
         128 + SIGUSR1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_close(p);
        seen = 0;
        std::vector<std::string> words{MARKVIEW_BIN};
        words.insert(words.end(), c.files.begin(), c.files.end());
        const std::string path = viewer.bindir + ":/usr/bin:/bin", out = out_path;
        p = pty_start([=] {
            setenv("PATH", path.c_str(), 1);
            pid_t pid = fork();
            if (pid == 0)
                _exit(pty_exec(out, words));
            int status;
            while (waitpid(pid, &status, 0) < 0) {
            }
            termios t;
            tcgetattr(0, &t);
            t.c_lflag &= tcflag_t(~(ICANON | ECHO));
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 3;
            tcsetattr(0, TCSANOW, &t);
            std::string left;
            char buf[64];
            for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;)
                left.append(buf, std::size_t(n));
            std::printf("LEFT[%s]\n", left.c_str());
            std::fflush(stdout);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        });
        ASSERT_TRUE(shown("VIEW " + c.files[0] + "\r\n"));
        if (c.files[0] != "slow") {
            ASSERT_TRUE(pty_wait_keymode(p));
        }
        std::string children = harness::slurp("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
        pid_t markview = std::atoi(children.c_str());
        ASSERT_GT(markview, 0) << children;
        c.act(*this, markview);
        ASSERT_TRUE(shown("LEFT["));
        EXPECT_EQ(ended(), c.code);
        EXPECT_EQ(p.screen.substr(seen, 3), "]\r\n");
    }
}

TEST_F(AtTheTerminal, InterruptDuringABackQuotedCommandEndsTheRun)
{
    const struct {
        const char *name;
        std::function<void(pty_child &)> act;
    } cases[] = {
        {"Ctrl-C", [](pty_child &c) { pty_send(c, "\003"); }},
        {"Ctrl-\\", [](pty_child &c) { pty_send(c, "\034"); }},
        // To markview alone: the command runs to its end, then the run ends.
        {"SIGINT", [](pty_child &c) { kill(c.pid, SIGINT); }},
        {"SIGQUIT", [](pty_child &c) { kill(c.pid, SIGQUIT); }},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        pty_close(p);
        seen = 0;
        start({"`echo RUNNING >/dev/tty; sleep 2; echo b`", "a"});
        ASSERT_TRUE(shown("RUNNING"));
        t.act(p);
        EXPECT_EQ(ended(), 1);
        EXPECT_EQ(list(), "");
        EXPECT_EQ(viewer.calls(), lines{});
        EXPECT_TRUE(terminal_as_found());
    }
}

TEST_F(AtTheTerminal, StatusLineSaysWhereTheReviewStands)
{
    start({"a", "b", "c"});
    ASSERT_TRUE(showing("a"));
    const struct {
        const char *key;
        std::string line;  // the status line while the key is awaited
        std::string next;  // what is shown after the key
    } steps[] = {
        {"\r", head("1/3", false, 0) + keys + "a", "VIEW b\r\n"},
        {"p", head("2/3", false, 1) + keys + "b", "VIEW a\r\n"},  // back to the marked one
        {"n", head("1/3", true, 1) + keys + "a", "VIEW b\r\n"},
        // The help goes below a wiped line, and the line comes back.
        {"?", head("2/3", false, 1) + keys + "b", help_on_screen},
        {"\r", head("2/3", false, 1) + keys + "b", "VIEW c\r\n"},
        {"p", head("3/3", false, 2) + keys + "c", "VIEW b\r\n"},
        // Marked again, counted once; unmarked, counted no more.
        {"\r", head("2/3", true, 2) + keys + "b", "VIEW c\r\n"},
        {"p", head("3/3", false, 2) + keys + "c", "VIEW b\r\n"},
        {" ", head("2/3", true, 2) + keys + "b", "VIEW c\r\n"},
        {"\033", head("3/3", false, 1) + keys + "c", ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(::testing::PrintToString(std::string(step.key)) + " on " + step.line);
        pty_send(p, step.key);
        ASSERT_TRUE(shown(status(step.line) + step.next));
        if (!step.next.empty()) {
            ASSERT_TRUE(pty_wait_keymode(p));
        }
    }
    EXPECT_EQ(ended(), 0);
    pty_wait_text(p, "never shown", seen, 200);
    EXPECT_EQ(p.screen.substr(seen), shell_screen);
    EXPECT_EQ(list(), "a\n");
}

TEST_F(AtTheTerminal, StatusLineSaysWhenARawFileComesWithThePicture)
{
    start({"--pairs", "a.nef", "a.jpg", "b.jpg"}, 120);
    ASSERT_TRUE(showing("a.jpg"));
    pty_send(p, "\r");
    ASSERT_TRUE(shown(status(head("1/2", false, 0) + "+RAW  " + keys + "a.jpg") + "VIEW b.jpg\r\n"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\033");
    ASSERT_TRUE(shown(status(head("2/2", false, 1) + keys + "b.jpg")));
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a.nef\na.jpg\n");
}

TEST_F(AtTheTerminal, StatusLineFitsTheTerminal)
{
    // Cut short of the last column, never wrapped. The name has the room
    // first: the key hints go (all of them) before it is cut, keeping its end;
    // the position, the mark and the count stay, unless the terminal is
    // narrower than they are. A name's control bytes, bytes that are no
    // character of the locale, and format characters are not sent to the
    // terminal.
    const std::string h = head("1/1", false, 0);
    const struct {
        int cols;
        std::string name, locale, line;
    } cases[] = {
        {0, "a", "", h + keys + "a"},
        {160, "Pictures/2024/IMG_0012.jpg", "", h + keys + "Pictures/2024/IMG_0012.jpg"},
        {89, "dir/long-name", "", h + keys + "dir/long-name"},
        {88, "dir/long-name", "", h + "dir/long-name"},
        {66, "abc", "", h + "abc"},
        {40, "Pictures/2024/IMG_0012.jpg", "", h + "...G_0012.jpg"},
        {31, "a", "", h + "a"},
        {31, "abcde", "", h + "...e"},
        {30, "abcde", "", h},
        {20, "a", "", "[1/1] unmarked  0 p"},
        {10, "a", "", "[1/1] unm"},
        {1, "a", "", ""},
        {100, "x\033]0;title\ay", "", h + keys + "x?]0;title?y"},
        {100, "\xc3\xa9t\xc3\xa9\xff.png", "C.UTF-8", h + keys + "\xc3\xa9t\xc3\xa9?.png"},
        {100, "\xc3\xa9t\xc3\xa9.png", "C", h + keys + "??t??.png"},
        // Format and bidi controls: a right-to-left override, an isolate.
        {100, "gpj.\xe2\x80\xae" "exe\xe2\x81\xa6", "C.UTF-8", h + keys + "gpj.?exe?"},
        // A wide character takes two columns.
        {84, "\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8", h + keys + "\xe6\x97\xa5\xe6\x9c\xac.png"},
        {83, "\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8", h + "\xe6\x97\xa5\xe6\x9c\xac.png"},
        {36, "\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8", h + "...\xe6\x9c\xac.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " " + c.locale);
        pty_close(p);
        seen = 0;
        start({c.name}, c.cols, "/bin/true", c.locale);
        ASSERT_TRUE(showing(c.name));
        pty_send(p, "\r");
        EXPECT_EQ(ended(), 0);
        // Whatever the terminal still holds, once the program has ended.
        pty_wait_text(p, "never shown", seen, 200);
        EXPECT_EQ(p.screen.substr(seen), (c.line.empty() ? "" : status(c.line)) + shell_screen);
        EXPECT_EQ(list(), c.name + "\n");
    }
}

TEST_F(AtTheTerminal, StatusLineOfAMarkedFileAtFortyColumns)
{
    lines names;
    for (int i = 1; i <= 3; ++i)
        names.push_back("Pictures/2024/summer/IMG_000" + std::to_string(i) + ".jpg");
    start(names, 40);
    ASSERT_TRUE(showing(names[0]));
    pty_send(p, "\033[F");
    ASSERT_TRUE(showing(names[2]));
    pty_send(p, "p");
    ASSERT_TRUE(showing(names[1]));
    pty_send(p, "\r");
    ASSERT_TRUE(showing(names[2]));
    pty_send(p, "p");
    ASSERT_TRUE(shown(status(head("3/3", false, 1) + "...G_0003.jpg")));
    ASSERT_TRUE(showing(names[1]));
    ASSERT_TRUE(shown(status_line(head("2/3", true, 1) + "...IMG_0002.jpg")));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), names[1] + "\n");
}

TEST_F(AtTheTerminal, StatusLineShownAgainAfterAStop)
{
    start({"a"});
    ASSERT_TRUE(showing("a"));
    const std::string line = status_line(head("1/1", false, 0) + keys + "a");
    ASSERT_TRUE(shown(line));
    ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
    ASSERT_TRUE(pty_wait_stopped(p, 10000));
    ASSERT_EQ(kill(p.pid, SIGCONT), 0);
    ASSERT_TRUE(shown(line));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
}

}  // namespace
