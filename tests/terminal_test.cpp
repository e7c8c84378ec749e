// The review at a terminal as the default viewer's review has it: the
// terminal asked what it draws and how big its cells are, the answers handed
// to every viewer run, the review on the alternate screen. The terminal is a
// stand-in that answers what the test tells it to (or nothing), the viewer a
// script that says which file it shows and what its environment holds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/tty.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;
using answers = std::vector<std::pair<std::string, std::string>>;

const std::string take_alt = "\033[?1049h", give_alt = "\033[?1049l";
const std::string kitty_query = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
const std::string kitty_ok = "\033_Gi=31;OK\033\\";
const std::string cell_query = "\033[16t";
const std::string attributes_query = "\033[c";

// A query as it goes through tmux's passthrough.
std::string through_tmux(const std::string &seq)
{
    std::string s = "\033Ptmux;";
    for (char c : seq)
        s += c == '\033' ? std::string("\033\033") : std::string(1, c);
    return s + "\033\\";
}

std::size_t count(const std::string &in, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1))
        ++n;
    return n;
}

// How the terminal is: what it answers, the environment that names it.
struct how {
    answers replies{};                                      // the terminal's answers
    std::vector<std::pair<std::string, std::string>> env{};  // set on top of a plain terminal's
    std::string path{};     // PATH, else the viewer's directory and the system's
    int xpixel = 0, ypixel = 0;  // the terminal's size in pixels, 80x24 cells
    std::string shell = "/bin/true";
    std::string out{};      // standard output, else out_path
};

struct Terminal : ::testing::Test, pty_watch {
    harness::temp_dir dir;
    std::string env_log = dir.path + "/env";
    harness::fake_viewer viewer{dir, "vpic.exe",
                                "echo \"VIEW $3\"\n"
                                "case \"$3\" in nap) sleep 0.5;; esac\n"
                                "echo \"G=${MARKVIEW_GRAPHICS-unset} C=${MARKVIEW_CELL-unset}"
                                " P=${MARKVIEW_PASSTHROUGH-unset}\" >> '" +
                                    env_log + "'"};
    std::string out_path = dir.path + "/out";

    ~Terminal() override { pty_close(p); }


    int starts = 0;

    // Starts markview with args at an 80x24 terminal that is none of the
    // terminals the environment could name, but for h.env. Each run keeps
    // its journal apart, so that no run is told of an earlier one's marks.
    void start(const lines &args, const how &h = how())
    {
        std::string state = dir.path + "/state" + std::to_string(++starts);
        std::vector<std::string> words{MARKVIEW_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::string path = h.path.empty() ? viewer.bindir + ":/usr/bin:/bin" : h.path;
        std::string out = h.out.empty() ? out_path : h.out;
        auto env = h.env;
        std::string shell = h.shell;
        int xpixel = h.xpixel, ypixel = h.ypixel;
        p = pty_start([=] {
            for (const char *v : {"MARKVIEW_GRAPHICS", "MARKVIEW_CELL", "MARKVIEW_PASSTHROUGH", "MARKVIEW_VIEWER",
                                  "TMUX", "TMUX_PANE", "STY", "TERM_PROGRAM", "LC_TERMINAL", "KITTY_WINDOW_ID"})
                unsetenv(v);
            setenv("TERM", "xterm-256color", 1);
            setenv("PATH", path.c_str(), 1);
            setenv("SHELL", shell.c_str(), 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            for (const auto &[k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            winsize ws{};
            ws.ws_col = 80;
            ws.ws_row = 24;
            ws.ws_xpixel = static_cast<unsigned short>(xpixel);
            ws.ws_ypixel = static_cast<unsigned short>(ypixel);
            ioctl(0, TIOCSWINSZ, &ws);
            return pty_exec(out, words);
        });
        p.answers = h.replies;
        before = p.found;
    }

    std::string list() const { return harness::slurp(out_path); }
    lines envs() const { return harness::lines_of(harness::slurp(env_log)); }

    // Gives the terminal a new size, as a window's change of size does.
    void resize(int cols, int rows)
    {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(p.slave, TIOCSWINSZ, &ws);
    }

    // Runs a review of a, b and c to its end; returns the environment each
    // viewer run had, the runs ahead's too, all of them the same, or what
    // differed.
    std::string review_env(const how &h)
    {
        pty_close(p);
        seen = 0;
        std::remove(env_log.c_str());
        start({"a", "b", "c"}, h);
        // One key a file, so that the runs ahead have begun.
        for (const char *name : {"a", "b", "c"}) {
            if (!showing(name))
                return std::string(name) + " not shown";
            pty_send(p, "\r");
        }
        if (ended() != 0)
            return "ended badly";
        lines got = envs();
        if (got.size() < 3)
            return "only " + std::to_string(got.size()) + " runs";
        for (const auto &e : got)
            if (e != got[0])
                return got[0] + " and " + e;
        return got[0];
    }
};

TEST_F(Terminal, TheAnswersGoToEveryViewerRun)
{
    const struct {
        const char *name;
        how h{};
        std::string env{};
        bool kitty_asked = true, cell_asked = true;
    } cases[] = {
        {"kitty", {{{kitty_query, kitty_ok}, {attributes_query, "\033[?62;22c"}}}, "G=kitty C=10x20 P=unset"},
        {"sixels", {{{attributes_query, "\033[?62;4;22c"}}}, "G=sixels C=10x20 P=unset"},
        {"4 only within other attributes", {{{attributes_query, "\033[?62;14;44c"}}}, "G=symbols C=10x20 P=unset"},
        {"4 as the class", {{{attributes_query, "\033[?4c"}}}, "G=symbols C=10x20 P=unset"},
        {"kitty's query refused",
         {{{kitty_query, "\033_Gi=31;ENOTSUPPORTED:no\033\\"}, {attributes_query, "\033[?62;4c"}}},
         "G=sixels C=10x20 P=unset"},
        {"another image's answer", {{{kitty_query, "\033_Gi=7;OK\033\\"}, {attributes_query, "\033[?62c"}}},
         "G=symbols C=10x20 P=unset"},
        {"cell size answered", {{{cell_query, "\033[6;17;9t"}, {attributes_query, "\033[?1;2c"}}},
         "G=symbols C=9x17 P=unset"},
        // The terminal's size in pixels comes first, and is not asked.
        {"cell size in pixels", {{{cell_query, "\033[6;17;9t"}, {attributes_query, "\033[?1;2c"}}, {}, "", 640, 384},
         "G=symbols C=8x16 P=unset", true, false},
        {"an answer to nothing asked", {{{attributes_query, "\033[>1;10;0c\033]11;rgb:0/0/0\033\\\033[?62c"}}},
         "G=symbols C=10x20 P=unset"},
        {"no answer", {}, "G=unset C=10x20 P=unset"},
        // What the user set is handed on as set, and not asked.
        {"set by the user",
         {{{kitty_query, kitty_ok}, {cell_query, "\033[6;17;9t"}, {attributes_query, "\033[?62;4c"}},
          {{"MARKVIEW_GRAPHICS", "iterm"}, {"MARKVIEW_CELL", "7x14"}}},
         "G=iterm C=7x14 P=unset", false, false},
        {"set empty", {{{kitty_query, kitty_ok}, {attributes_query, "\033[?62c"}}, {{"MARKVIEW_GRAPHICS", ""}}},
         "G= C=10x20 P=unset", false},
        // The Linux console would show kitty's query.
        {"the Linux console", {{{kitty_query, kitty_ok}, {attributes_query, "\033[?6c"}}, {{"TERM", "linux"}}},
         "G=symbols C=10x20 P=unset", false},
        // GNU screen passes no picture on: only the cell's size is asked.
        {"GNU screen",
         {{{kitty_query, kitty_ok}, {cell_query, "\033[6;17;9t"}, {attributes_query, "\033[?62;4c"}},
          {{"STY", "1234.pts-0.host"}, {"TERM", "screen"}}},
         "G=unset C=9x17 P=unset", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(review_env(c.h), c.env);
        EXPECT_EQ(count(p.screen, "\033_G"), c.kitty_asked ? 1u : 0u);
        EXPECT_EQ(count(p.screen, cell_query), c.cell_asked ? 1u : 0u);
        EXPECT_TRUE(terminal_as_found());
    }
}

TEST_F(Terminal, InsideTmux)
{
    // A tmux that says what its passthrough is set to, and what it was asked.
    const std::string asked_log = dir.path + "/tmux.log";
    for (const char *what : {"on", "off"}) {
        mkdir((dir.path + "/" + what).c_str(), 0755);
        dir.file(std::string(what) + "/tmux", "#!/bin/sh\necho \"$*\" >> '" + asked_log + "'\necho " + what + "\n",
                 0755);
    }
    const std::string at_tmux_on = dir.path + "/on:" + viewer.bindir + ":/usr/bin:/bin";
    const std::string at_tmux_off = dir.path + "/off:" + viewer.bindir + ":/usr/bin:/bin";
    const std::vector<std::pair<std::string, std::string>> in_tmux = {{"TMUX", "/tmp/tmux-0/default,1,0"},
                                                                       {"TERM", "tmux-256color"}};
    const answers kitty_through = {{through_tmux(kitty_query), kitty_ok},
                                   {through_tmux(attributes_query), "\033[?62;22c"}};
    const answers sixels_through = {{through_tmux(attributes_query), "\033[?62;4c"}};
    const struct {
        const char *name;
        how h{};
        std::string env{};
        bool tmux_asked = true;
    } cases[] = {
        {"on, kitty around it", {kitty_through, in_tmux, at_tmux_on}, "G=kitty C=10x20 P=tmux", true},
        {"on, sixels around it", {sixels_through, in_tmux, at_tmux_on}, "G=sixels C=10x20 P=tmux", true},
        {"on, nothing answers", {{}, in_tmux, at_tmux_on}, "G=unset C=10x20 P=tmux", true},
        // Set on the pane alone: the answers show it.
        {"off, yet answers come through", {kitty_through, in_tmux, at_tmux_off}, "G=kitty C=10x20 P=tmux", true},
        {"off", {{}, in_tmux, at_tmux_off}, "G=unset C=10x20 P=unset", true},
        // No tmux to run: over ssh, say. Only the answers tell.
        {"no tmux program", {sixels_through, {{"TERM", "tmux-256color"}}, viewer.bindir}, "G=sixels C=10x20 P=tmux",
         false},
        {"cell size through tmux",
         {{{through_tmux(cell_query), "\033[6;17;9t"}, {through_tmux(attributes_query), "\033[?62c"}}, in_tmux,
          at_tmux_off},
         "G=symbols C=9x17 P=tmux", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(asked_log.c_str());
        EXPECT_EQ(review_env(c.h), c.env);
        EXPECT_EQ(harness::lines_of(harness::slurp(asked_log)), c.tmux_asked ? lines{"show -gv allow-passthrough"} : lines{});
        // Nothing goes to tmux itself, which would answer for itself.
        std::string bare = p.screen;
        for (const auto &q : {kitty_query, cell_query, attributes_query})
            for (std::size_t at; (at = bare.find(through_tmux(q))) != std::string::npos;)
                bare.erase(at, through_tmux(q).size());
        EXPECT_EQ(count(bare, "\033_G") + count(bare, cell_query) + count(bare, attributes_query), 0u);
    }
    // Said on, with the passthrough's variable set by the user.
    how mine{kitty_through, in_tmux, at_tmux_on};
    mine.env.push_back({"MARKVIEW_PASSTHROUGH", "no"});
    EXPECT_EQ(review_env(mine), "G=kitty C=10x20 P=no");
}

TEST_F(Terminal, KeysTypedWhileAskedAreKeptAndNoAnswerIsAKey)
{
    // The keys come amid the answers: Enter marks a, Right moves past b.
    const std::string shell = dir.file("shell", "#!/bin/sh\nread line\necho \"GOT $line\"\n", 0755);
    how h;
    h.shell = shell;
    start({"a", "b", "c"}, h);
    ASSERT_TRUE(shown(attributes_query));
    pty_send(p, kitty_ok + "\r\033[6;17;9t\033[C\033[?62;4c");
    ASSERT_TRUE(showing("c"));
    // Nothing of the answers is left for the shell.
    pty_send(p, "!");
    ASSERT_TRUE(shown("(markview: type exit to return to the review)\r\n"));
    pty_send(p, "hello\n");
    ASSERT_TRUE(shown("GOT hello\r\n"));
    ASSERT_TRUE(showing("c"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(envs().at(0), "G=kitty C=9x17 P=unset");
    EXPECT_TRUE(terminal_as_found());

    // A terminal that answers nothing: the key typed meanwhile counts.
    pty_close(p);
    seen = 0;
    start({"a", "b"});
    ASSERT_TRUE(shown(attributes_query));
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "a\n");

    // Answers that come once the review waits for a key (their n and
    // blanks would move on) are no keys, and none reaches the shell.
    pty_close(p);
    seen = 0;
    std::remove(viewer.log.c_str());
    start({"--ahead=0", "a", "b", "c"}, h);
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\033_Gi=31;ENOENT:no such image\033\\\033[6;17;9t\033[?62;4c");
    pty_send(p, "!");
    ASSERT_TRUE(shown("(markview: type exit to return to the review)\r\n"));
    pty_send(p, "hello\n");
    ASSERT_TRUE(shown("GOT hello\r\n"));
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), "");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r a"}));
}

TEST_F(Terminal, AnAnswerBegunIsWaitedForToItsEnd)
{
    // The cell's size at once, the attributes well past the time a terminal
    // has to begin: the terminal has shown it answers.
    start({"a"});
    ASSERT_TRUE(shown(attributes_query));
    pty_send(p, "\033[6;17;9t");
    usleep(300 * 1000);
    pty_send(p, "\033[?62;4c");
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(envs(), lines{"G=sixels C=9x17 P=unset"});
}

TEST_F(Terminal, OtherViewersKeepTheScreenAndAskNothing)
{
    harness::fake_viewer other{dir, "other", "echo \"VIEW $3\""};
    for (const lines &args : {lines{"-P", "other", "a"}, lines{"--viewer", "other /a /r", "a"}}) {
        SCOPED_TRACE(args[0]);
        pty_close(p);
        seen = 0;
        how h;
        h.path = other.bindir + ":/usr/bin:/bin";
        h.replies = {{attributes_query, "\033[?62;4c"}};
        start(args, h);
        ASSERT_TRUE(showing("a"));
        pty_send(p, "\r");
        EXPECT_EQ(ended(), 0);
        EXPECT_EQ(list(), "a\n");
        EXPECT_EQ(count(p.screen, "\033[?1049"), 0u);
        EXPECT_EQ(count(p.screen, attributes_query) + count(p.screen, "\033_G"), 0u);
    }
}

// The alternate screen is taken once, before anything is drawn, and given
// back last: nothing markview writes afterwards lands on it.
void taken_and_given_back(const std::string &screen, const std::string &after)
{
    EXPECT_EQ(count(screen, take_alt), 1u);
    EXPECT_EQ(count(screen, give_alt), 1u);
    std::size_t taken = screen.find(take_alt), given = screen.rfind(give_alt);
    EXPECT_LT(taken, screen.find("VIEW "));
    EXPECT_LT(taken, screen.find(attributes_query)) << "asked on the shell's screen";
    EXPECT_GT(given, screen.rfind("VIEW "));
    EXPECT_GT(given, screen.rfind("\r\033[K")) << "the status line wiped on the shell's screen";
    if (given != std::string::npos) {
        EXPECT_EQ(screen.substr(given + give_alt.size()), after);
    }
}

TEST_F(Terminal, EveryWayOutGivesTheShellItsScreenBack)
{
    const struct {
        const char *name;
        std::function<void(pty_child &)> act;
        int code;
        const char *list;
    } cases[] = {
        {"Esc", [](pty_child &c) { pty_send(c, "\033"); }, 0, "a\n"},
        {"past the last", [](pty_child &c) { pty_send(c, "n"); }, 0, "a\n"},
        {"Ctrl-C", [](pty_child &c) { pty_send(c, "\003"); }, 1, ""},
        {"SIGTERM", [](pty_child &c) { kill(c.pid, SIGTERM); }, 128 + SIGTERM, "a\n"},
        {"SIGHUP", [](pty_child &c) { kill(c.pid, SIGHUP); }, 128 + SIGHUP, "a\n"},
        {"SIGINT", [](pty_child &c) { kill(c.pid, SIGINT); }, 128 + SIGINT, ""},
        {"SIGQUIT", [](pty_child &c) { kill(c.pid, SIGQUIT); }, 128 + SIGQUIT, ""},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        pty_close(p);
        seen = 0;
        start({"--ahead=0", "a", "b"});
        ASSERT_TRUE(showing("a"));
        pty_send(p, "\r");
        ASSERT_TRUE(showing("b"));
        ASSERT_TRUE(shown("[2/2]"));
        t.act(p);
        EXPECT_EQ(ended(), t.code);
        EXPECT_EQ(list(), t.list);
        taken_and_given_back(p.screen, "");
        EXPECT_TRUE(terminal_as_found());
    }
}

TEST_F(Terminal, NotesAtTheEndComeOnTheShellsScreen)
{
    std::string newline_note = std::string(MARKVIEW_BIN) +
                               ": the list holds a name with a newline, which splits it into two lines;"
                               " -0 keeps every name whole\r\n";
    start({"a\nb"});
    ASSERT_TRUE(shown("VIEW a\r\nb\r\n") && pty_wait_keymode(p));
    pty_send(p, "\r");
    EXPECT_EQ(ended(), 0);
    taken_and_given_back(p.screen, newline_note);

    pty_close(p);
    seen = 0;
    how full;
    full.out = "/dev/full";
    start({"a"}, full);
    ASSERT_TRUE(showing("a"));
    pty_send(p, "\r");
    EXPECT_EQ(ended(), 1);
    taken_and_given_back(p.screen, std::string(MARKVIEW_BIN) +
                                       ": write error on stdout: No space left on device;"
                                       " the journal keeps the marks: -r brings them back\r\n");
}

TEST_F(Terminal, TheShellOfBangHasTheShellsScreen)
{
    const std::string shell = dir.file("shell", "#!/bin/sh\necho SHELL HERE\n", 0755);
    how h;
    h.shell = shell;
    start({"--ahead=0", "a", "b"}, h);
    ASSERT_TRUE(showing("a"));
    pty_send(p, "!");
    ASSERT_TRUE(shown(give_alt + "(markview: type exit to return to the review)\r\nSHELL HERE\r\n" + take_alt));
    ASSERT_TRUE(showing("a"));  // drawn again on the alternate screen
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r a"}));
    EXPECT_EQ(count(p.screen, take_alt), 2u);
    EXPECT_EQ(count(p.screen, give_alt), 2u);
    EXPECT_EQ(p.screen.substr(p.screen.size() - give_alt.size()), give_alt);
}

TEST_F(Terminal, CtrlZAndFgGiveTheScreensBackAndForth)
{
    // markview as a job of a job-control shell (dash -i).
    const std::string path = viewer.bindir + ":/usr/bin:/bin";
    p = pty_start([=] {
        for (const char *v : {"MARKVIEW_GRAPHICS", "MARKVIEW_CELL", "MARKVIEW_PASSTHROUGH", "TMUX", "STY", "ENV"})
            unsetenv(v);
        setenv("TERM", "xterm-256color", 1);
        setenv("PATH", path.c_str(), 1);
        setenv("PS1", "$ ", 1);
        execl("/bin/dash", "dash", "-i", static_cast<char *>(nullptr));
        return 127;
    });
    before = pty_settings(p);
    ASSERT_TRUE(shown("$ "));
    pty_send(p, std::string("'") + MARKVIEW_BIN + "' --ahead=0 a b > '" + out_path + "'\n");
    ASSERT_TRUE(shown(take_alt));
    ASSERT_TRUE(showing("a"));
    // Ctrl-Z as a key, then a stop from outside while a key is awaited.
    pty_send(p, "\x1a");
    ASSERT_TRUE(shown(give_alt));
    ASSERT_TRUE(shown("Stopped"));
    pty_send(p, "fg\n");
    ASSERT_TRUE(shown(take_alt));
    ASSERT_TRUE(showing("a"));
    ASSERT_TRUE(shown("[1/2]"));
    std::string children = harness::slurp("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
    pid_t markview = std::atoi(children.c_str());
    ASSERT_GT(markview, 0) << children;
    ASSERT_EQ(kill(markview, SIGTSTP), 0);
    ASSERT_TRUE(shown(give_alt));
    ASSERT_TRUE(shown("Stopped"));
    EXPECT_TRUE(terminal_as_found());
    pty_send(p, "fg\n");
    ASSERT_TRUE(shown(take_alt));
    ASSERT_TRUE(showing("a"));  // drawn again: the alternate screen came back cleared
    pty_send(p, "\r");
    ASSERT_TRUE(showing("b"));
    pty_send(p, "\033");
    ASSERT_TRUE(shown(give_alt));
    ASSERT_TRUE(shown("$ "));
    EXPECT_TRUE(terminal_as_found());
    EXPECT_EQ(list(), "a\n");
    EXPECT_EQ(viewer.calls(), (lines{"/a /r a", "/a /r a", "/a /r a", "/a /r b"}));
    pty_send(p, "exit\n");
    EXPECT_EQ(ended(), 0);
}

const std::string hints = "Enter mark  Space unmark  n/p  Esc done  ? help  ";

TEST_F(Terminal, AResizeDrawsThePictureAndTheStatusLineAgain)
{
    // Beside the key hints only from 116 columns on.
    const std::string name(40, 'n');
    const std::string narrow = "\r\033[K[1/2] unmarked  0 picked  " + name,
                      wide = "\r\033[K[1/2] unmarked  0 picked  " + hints + name;
    start({"--ahead=0", name, "b"});
    ASSERT_TRUE(showing(name));
    ASSERT_TRUE(shown(narrow));
    resize(120, 30);
    ASSERT_TRUE(showing(name));
    ASSERT_TRUE(shown(wide));
    // A window dragged: drawn once the size has settled, at the last one.
    for (int cols : {90, 100, 80, 100, 90, 120})
        resize(cols, 30);
    ASSERT_TRUE(showing(name));
    ASSERT_TRUE(shown(wide));
    pty_wait_text(p, "never shown", seen, 300);
    std::size_t drawn = viewer.calls().size();
    EXPECT_LE(drawn, 4u) << "drawn for each size the drag passed";
    // A key typed as the size changes comes first: the next file is drawn
    // at the new size, the current one not again. Both reach the program
    // at once, as it is stopped meanwhile.
    ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
    ASSERT_TRUE(pty_wait_stopped(p));
    pty_send(p, "\r");
    resize(80, 24);
    ASSERT_EQ(kill(p.pid, SIGCONT), 0);
    ASSERT_TRUE(showing("b"));
    ASSERT_TRUE(shown("\r\033[K[2/2] unmarked  1 picked  " + hints + "b"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(list(), name + "\n");
    lines calls = viewer.calls();
    EXPECT_EQ(calls.size(), drawn + 1);
    EXPECT_EQ(calls.back(), "/a /r b");

    // Resized while the viewer draws: drawn again once it is done.
    pty_close(p);
    seen = 0;
    std::remove(viewer.log.c_str());
    start({"--ahead=0", "nap"});
    ASSERT_TRUE(shown("VIEW nap\r\n"));
    resize(100, 30);
    ASSERT_TRUE(showing("nap"));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(viewer.calls(), (lines{"/a /r nap", "/a /r nap"}));

    // Another viewer is not run again: only the status line is drawn anew.
    pty_close(p);
    seen = 0;
    harness::fake_viewer other{dir, "other", "echo \"VIEW $3\""};
    how h;
    h.path = other.bindir + ":/usr/bin:/bin";
    start({"-P", "other", name, "b"}, h);
    ASSERT_TRUE(showing(name));
    ASSERT_TRUE(shown(narrow));
    resize(120, 30);
    ASSERT_TRUE(shown(wide));
    pty_send(p, "\033");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(other.calls(), lines{"/a /r " + name});
}

}  // namespace
