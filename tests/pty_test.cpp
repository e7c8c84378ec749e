// The whole program at a terminal: keys typed on a pseudo-terminal that is
// its standard input and controlling terminal, the list going to a file, a
// viewer on a private PATH that writes to the terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

struct AtTheTerminal : ::testing::Test {
    harness::temp_dir dir;
    // Shows "VIEW name" on its standard output; "slow" takes long to view,
    // "nap" a little while.
    harness::fake_viewer viewer{dir, "vpic.exe",
                                "echo \"VIEW $3\"\ncase \"$3\" in slow) exec sleep 30;; nap) sleep 0.5;; esac"};
    std::string out_path = dir.path + "/out";
    pty_child p;
    termios before{};
    std::size_t seen = 0;  // how much of the screen the test has looked at

    ~AtTheTerminal() override { pty_close(p); }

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
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, 1) != 1 || (keys_fd >= 0 && dup2(keys_fd, 0) != 0))
                return 127;
            setenv("PATH", path.c_str(), 1);
            setenv("SHELL", shell.c_str(), 1);
            if (!locale.empty())
                setenv("LC_ALL", locale.c_str(), 1);
            winsize ws{};
            ws.ws_row = 24;
            ws.ws_col = static_cast<unsigned short>(cols);
            ioctl(0, TIOCSWINSZ, &ws);
            std::vector<char *> argv;
            for (const auto &w : words)
                argv.push_back(const_cast<char *>(w.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        });
        before = pty_settings(p);
    }

    // Waits for text on the screen after what was seen so far.
    bool shown(const std::string &text)
    {
        std::size_t end = pty_wait_text(p, text, seen);
        if (end == std::string::npos)
            return false;
        seen = end;
        return true;
    }

    // Waits for the viewer to show name and the review to wait for a key.
    bool showing(const std::string &name) { return shown("VIEW " + name + "\r\n") && pty_wait_keymode(p); }

    // Waits for the end; returns the exit code, or 128 plus a signal.
    int ended()
    {
        int status = pty_wait_exit(p);
        if (status == -1)
            return -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    std::string list() const { return harness::slurp(out_path); }

    bool terminal_as_found() const { return same_settings(pty_settings(p), before); }
};

TEST_F(AtTheTerminal, CursorAndFunctionKeysAreKeysNotEscape)
{
    // Every viewer run in turn, none ahead, so that the calls are in order.
    start({"--ahead=0", "a", "b", "c"});
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    // Their scan codes are upper-case letters, which the review ignores.
    pty_send(p, "\033[A\033[B\033OD\033[6~\033[H\033[1;5C\033[2~\033OP\033[[B\033[24~");
    pty_send(p, "\033[15~");  // F5: scan code 0x3F, '?'
    ASSERT_TRUE(shown(help_on_screen));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, " ");
    ASSERT_TRUE(showing("c"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r b", "/a /r c"}));
    EXPECT_TRUE(terminal_as_found());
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
    // standard output and error: all three must be the terminal.
    const std::string shell = dir.file("shell",
                                       "#!/bin/sh\n"
                                       "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo SHELL ON THE TERMINAL\n"
                                       "read line\n"
                                       "echo \"GOT $line\"\n"
                                       "echo \"ERR $line\" >&2\n",
                                       0755);
    start({"a", "b"}, 0, shell);
    ASSERT_TRUE(showing("a"));
    pty_send(p, "!");
    ASSERT_TRUE(shown("SHELL ON THE TERMINAL\r\n"));
    pty_send(p, "hello\n");
    ASSERT_TRUE(shown("GOT hello\r\nERR hello\r\n"));
    ASSERT_TRUE(showing("a"));  // shown again after the shell
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(p.screen.find("no terminal"), std::string::npos);
    EXPECT_TRUE(terminal_as_found());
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
    } cases[] = {
        {"SIGTERM", false, [](pty_child &c) { kill(c.pid, SIGTERM); }, 0, "a\n"},
        {"SIGTERM while viewing", true, [](pty_child &c) { kill(c.pid, SIGTERM); }, 0, "a\n"},
        {"hangup", false, [](pty_child &c) { pty_hangup(c); }, 0, "a\n"},
        {"SIGINT", false, [](pty_child &c) { kill(c.pid, SIGINT); }, 128 + SIGINT, ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        pty_close(p);
        seen = 0;
        start({"--ahead=0", "a", t.while_viewing ? "nap" : "b", "c"});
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

// The status line of the review: shown while a key is awaited, wiped before
// the next file's viewer runs.
std::string status(const std::string &text) { return text + "\r" + std::string(text.size(), ' ') + "\r"; }
const std::string keys = "Enter mark  Space unmark  n/p  Esc done  ? help  ";

TEST_F(AtTheTerminal, StatusLineSaysWhereTheReviewStands)
{
    start({"a", "b", "c"});
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    ASSERT_TRUE(shown(status("[1/3] unmarked " + keys + "a") + "VIEW b\r\n"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "p");  // back to the marked one
    ASSERT_TRUE(shown(status("[2/3] unmarked " + keys + "b") + "VIEW a\r\n"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "n");
    ASSERT_TRUE(shown(status("[1/3] marked   " + keys + "a") + "VIEW b\r\n"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "?");  // the help goes below a wiped line, and the line comes back
    ASSERT_TRUE(shown(status("[2/3] unmarked " + keys + "b") + help_on_screen));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    ASSERT_TRUE(shown(status("[2/3] unmarked " + keys + "b") + "VIEW c\r\n"));
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\033");
    ASSERT_TRUE(shown(status("[3/3] unmarked " + keys + "c")));
    EXPECT_EQ(ended(), 0);
    pty_wait_text(p, "never shown", seen, 200);
    EXPECT_EQ(p.screen.substr(seen), "");
    EXPECT_EQ(list(), "a\nb\n");
}

TEST_F(AtTheTerminal, StatusLineFitsTheTerminal)
{
    // Cut short of the last column, never wrapped; a name's control bytes,
    // and bytes that are no character of the locale, are not sent to the
    // terminal.
    const struct {
        int cols;
        std::string name, locale, line;
    } cases[] = {
        {20, "a", "", "[1/1] unmarked Ente"},
        {80, "x\033]0;title\ay", "", "[1/1] unmarked " + keys + "x?]0;title?y"},
        {80, "\xc3\xa9t\xc3\xa9\xff.png", "C.UTF-8", "[1/1] unmarked " + keys + "\xc3\xa9t\xc3\xa9?.png"},
        {80, "\xc3\xa9t\xc3\xa9.png", "C", "[1/1] unmarked " + keys + "??t??.png"},
        // Format and bidi controls: a right-to-left override, an isolate.
        {80, "gpj.\xe2\x80\xae" "exe\xe2\x81\xa6", "C.UTF-8", "[1/1] unmarked " + keys + "gpj.?exe?"},
        // A long name keeps its end; a wide character takes two columns.
        {72, "dir/long-name", "", "[1/1] unmarked " + keys + "...name"},
        {73, "\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8", "[1/1] unmarked " + keys + "\xe6\x97\xa5\xe6\x9c\xac.png"},
        {72, "\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8", "[1/1] unmarked " + keys + "....png"},
        {66, "abc", "", "[1/1] unmarked " + keys},
        {1, "a", "", ""},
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
        EXPECT_EQ(p.screen.substr(seen), c.line.empty() ? "" : status(c.line));
        EXPECT_EQ(list(), c.name + "\n");
    }
}

}  // namespace
