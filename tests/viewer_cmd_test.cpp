// The viewer's command line: -P's form, a viewer command from --viewer or
// MARKVIEW_VIEWER split into words without a shell, which one counts, and
// how a viewer that cannot start is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/markview.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;

const std::string prog = MARKVIEW_BIN;

// The argument vector a viewer command gives the viewer for name, or the
// reason it has none.
lines argv_of(const char *cmd, const char *name)
{
    const char *why = split_viewer(cmd);
    if (why)
        return {std::string("error: ") + why};
    viewer_command = cmd;
    lines words;
    for (const char *w : viewer_words(name))
        if (w)
            words.push_back(w);
    viewer_command = nullptr;
    vpic = "vpic.exe";
    return words;
}

TEST(ViewerCommand, SplitAsAShellWouldWithNothingExpanded)
{
    const struct {
        const char *cmd;
        lines argv;
    } rows[] = {
        {"chafa", {"chafa", "f.jpg"}},
        {"  chafa\t--size 100x40\n", {"chafa", "--size", "100x40", "f.jpg"}},
        {"feh -F {} --title x", {"feh", "-F", "f.jpg", "--title", "x"}},
        {"v {} {} x{}", {"v", "f.jpg", "f.jpg", "x{}"}},
        // The program's own word is never the file.
        {"{} a", {"{}", "a", "f.jpg"}},
        {"v '{}' \"{}\"", {"v", "f.jpg", "f.jpg"}},
        {"v 'a b'\"c d\"e\\ f", {"v", "a bc de f", "f.jpg"}},
        {"v '$HOME' \"$HOME `x` *\" ~ *.jpg", {"v", "$HOME", "$HOME `x` *", "~", "*.jpg", "f.jpg"}},
        {"v \"a\\\"b\\\\c\\$d\\e\" 'x\\y' \\'", {"v", "a\"b\\c$d\\e", "x\\y", "'", "f.jpg"}},
        {"v a\\\nb ''", {"v", "ab", "", "f.jpg"}},
        // \ newline is nothing at a word's end or start alike.
        {"v -x a\\\n b", {"v", "-x", "a", "b", "f.jpg"}},
        {"v \\\n b", {"v", "b", "f.jpg"}},
        {"v;rm -rf x|y", {"v;rm", "-rf", "x|y", "f.jpg"}},
        {"", {"error: empty command"}},
        {" \t\n", {"error: empty command"}},
        {"v 'a", {"error: unclosed quote"}},
        {"v \"a\\\"", {"error: unclosed quote"}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(argv_of(r.cmd, "f.jpg"), r.argv) << r.cmd;
}

// The chafa and timg commands that the README and the manual give as
// --viewer or MARKVIEW_VIEWER examples, with the file each came from.
std::vector<std::pair<std::string, std::string>> documented_viewers()
{
    std::vector<std::pair<std::string, std::string>> found;
    for (std::string doc : {"README.md", "docs/markview.1"}) {
        std::string text = harness::slurp(MARKVIEW_TESTS_DIR "/../" + doc);
        // The manual's \(aq is a quote and its \- a plain -.
        for (const auto &[from, to] : {std::pair{"\\(aq", "'"}, std::pair{"\\-", "-"}})
            for (std::size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, std::string(from).size(), to);
        for (std::string lead : {"--viewer '", "MARKVIEW_VIEWER='"})
            for (std::size_t at = 0; (at = text.find(lead, at)) != std::string::npos;) {
                at += lead.size();
                std::string cmd = text.substr(at, text.find('\'', at) - at);
                if (cmd.rfind("chafa ", 0) == 0 || cmd.rfind("timg ", 0) == 0)
                    found.push_back({doc, cmd});
            }
    }
    return found;
}

// How often the screen was cleared (chafa's ESC [ 2 J, timg's ESC c) while
// markview showed two pictures with the viewer command cmd at a terminal.
int clearings(const std::string &cmd)
{
    harness::temp_dir dir;
    const std::string pics = MARKVIEW_TESTS_DIR "/../examples/pictures/";
    const std::vector<std::string> words{prog, "--viewer", cmd, pics + "red-circle.png", pics + "BLUE-SQUARE.PNG"};
    const std::string out = dir.path + "/out";
    pty_child p = pty_start([&] {
        for (const char *v : {"TMUX", "STY", "KITTY_WINDOW_ID", "TERM_PROGRAM", "LC_TERMINAL", "MARKVIEW_VIEWER"})
            unsetenv(v);
        setenv("TERM", "xterm-256color", 1);
        setenv("PATH", "/usr/bin:/bin", 1);
        return pty_exec(out, words, 80);
    });
    // One key a picture, each once the picture is shown and markview waits.
    std::size_t seen = 0;
    for (const char *at : {"[1/2]", "[2/2]"}) {
        seen = pty_wait_text(p, at, seen);
        if (seen == std::string::npos || !pty_wait_keymode(p)) {
            ADD_FAILURE() << cmd << ": no " << at << " on the screen:\n" << p.screen;
            pty_close(p);
            return -1;
        }
        pty_send(p, "\r");
    }
    EXPECT_EQ(pty_wait_exit(p), 0) << cmd;
    int n = 0;
    for (const std::string clear : {"\033[2J", "\033c"})
        for (std::size_t at = 0; (at = p.screen.find(clear, at)) != std::string::npos; at += clear.size())
            ++n;
    pty_close(p);
    return n;
}

// Drawn from the cursor on, each picture would leave a strip of the one
// before above it: the documented commands clear the screen first, once for
// each picture, and without --clear they would not.
TEST(ViewerCommand, DocumentedChafaAndTimgCommandsClearForEachPicture)
{
    auto cmds = documented_viewers();
    for (std::string doc : {"README.md", "docs/markview.1"})
        for (std::string viewer : {"chafa ", "timg "})
            EXPECT_NE(std::find_if(cmds.begin(), cmds.end(),
                                   [&](auto &c) { return c.first == doc && c.second.rfind(viewer, 0) == 0; }),
                      cmds.end())
                << doc << " shows no " << viewer << "command";
    for (const char *viewer : {"chafa", "timg"}) {
        harness::run_opts o;
        o.program = "/bin/sh";
        o.args = {"-c", "command -v \"$0\"", viewer};
        o.env = {{"PATH", "/usr/bin:/bin"}};
        ASSERT_EQ(harness::run(o).status, 0) << viewer << " is not installed (Debian package " << viewer << ")";
    }
    std::vector<std::string> tried;
    for (const auto &[doc, cmd] : cmds) {
        if (std::find(tried.begin(), tried.end(), cmd) != tried.end())
            continue;
        tried.push_back(cmd);
        SCOPED_TRACE(doc + ": " + cmd);
        std::string bare = cmd;
        if (std::size_t at = bare.find(" --clear"); at != std::string::npos)
            bare.erase(at, 8);
        EXPECT_EQ(clearings(cmd) - clearings(bare), 2);
    }
}

struct ViewerE2E : ::testing::Test {
    harness::temp_dir dir;
    // Records each call's arguments after its name, each ended by a NUL,
    // one line a call.
    std::string log = dir.path + "/log";
    harness::fake_viewer rec{dir, "rec", "for a; do printf '%s\\0' \"$a\"; done >> '" + log + "'; echo >> '" + log + "'"};
    harness::fake_viewer vpic{dir, "vpic.exe"};

    harness::run_result run(const lines &args, const std::string &env_viewer = "-", const std::string &cwd = "")
    {
        std::remove(log.c_str());
        harness::run_opts o;
        o.args = args;
        o.cwd = cwd.empty() ? dir.path : cwd;
        o.input = "\r\r\r";
        o.env = {{"PATH", rec.bindir + ":" + vpic.bindir + ":/usr/bin:/bin"}};
        if (env_viewer != "-")
            o.env.push_back({"MARKVIEW_VIEWER", env_viewer});
        return harness::run(o);
    }

    // The arguments of each call rec got, one line of NUL-ended words each.
    lines calls() const { return harness::lines_of(harness::slurp(log)); }
    static std::string words(const lines &w)
    {
        std::string s;
        for (const auto &a : w)
            s += a + '\0';
        return s;
    }
};

TEST_F(ViewerE2E, EachFormGivesTheViewerItsWords)
{
    const struct {
        lines args;
        std::string env;  // MARKVIEW_VIEWER, "-" for unset
        std::string rec_got;  // one call's words; empty: rec was not run
        bool by_vpic;         // vpic.exe showed the file
    } rows[] = {
        {{"--viewer=rec", "a b.jpg"}, "-", words({"a b.jpg"}), false},
        {{"--viewer", "rec -x {} --y", "--", "-z.jpg"}, "-", words({"-x", "./-z.jpg", "--y"}), false},
        {{"--viewer", "rec {} '{}' \"q r\" 's t'", "--", "x"}, "-", words({"x", "x", "q r", "s t"}), false},
        {{"--viewer=rec -x a\\\n b", "x"}, "-", words({"-x", "a", "b", "x"}), false},
        {{"-P", "rec", "x"}, "-", words({"/a", "/r", "x"}), false},
        // Of -P and --viewer the last counts; MARKVIEW_VIEWER only when the
        // line names neither.
        {{"-P", "rec", "--viewer", "rec V", "x"}, "-", words({"V", "x"}), false},
        {{"--viewer", "rec V", "-Prec", "x"}, "-", words({"/a", "/r", "x"}), false},
        {{"x"}, "rec E {}", words({"E", "x"}), false},
        {{"--viewer=rec V", "x"}, "rec E", words({"V", "x"}), false},
        {{"-P", "rec", "x"}, "rec E", words({"/a", "/r", "x"}), false},
        {{"x"}, "", "", true},  // set but empty: unset
        {{"x"}, "-", "", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args) + " MARKVIEW_VIEWER=" + r.env);
        std::remove(vpic.log.c_str());
        auto res = run(r.args, r.env);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(calls(), r.rec_got.empty() ? lines{} : lines{r.rec_got});
        EXPECT_EQ(vpic.calls().size(), r.by_vpic ? 1u : 0u);
    }
}

TEST_F(ViewerE2E, AScriptWithoutAnInterpreterLineRunsInTheShell)
{
    const std::string script = dir.file("plain-script", "printf '%s|' \"$0\" \"$@\" > '" + dir.path + "/ran'\n", 0755);
    for (const lines &args : {lines{"--viewer", script + " {} b", "x"}, lines{"-P", script, "x"}}) {
        SCOPED_TRACE(args[0]);
        auto r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string want = script + (args[0] == "-P" ? "|/a|/r|x|" : "|x|b|");
        EXPECT_EQ(harness::slurp(dir.path + "/ran"), want);
    }
}

TEST_F(ViewerE2E, ABadCommandEndsTheRunBeforeTheReview)
{
    const std::string not_found =
        ": viewer not found (looked along PATH and beside markview; name one with -P or --viewer)\n";
    const struct {
        lines args;
        std::string env, err;
    } rows[] = {
        {{"--viewer=", "x"}, "-", prog + ": --viewer: empty command\n" + harness::usage(prog)},
        {{"--viewer", " \t", "x"}, "-", prog + ": --viewer: empty command\n" + harness::usage(prog)},
        {{"--viewer", "rec 'a", "x"}, "-", prog + ": --viewer: unclosed quote\n" + harness::usage(prog)},
        {{"x"}, "\"\" -x", prog + ": MARKVIEW_VIEWER: an empty program name\n"},
        {{"x"}, "rec \"a", prog + ": MARKVIEW_VIEWER: unclosed quote\n"},
        {{"x"}, "  ", prog + ": MARKVIEW_VIEWER: empty command\n"},
        {{"--viewer", "no-such-viewer -x", "x"}, "-", prog + ": no-such-viewer" + not_found},
        {{"x"}, "no-such-viewer", prog + ": no-such-viewer" + not_found},
        {{"--viewer"}, "-", prog + ": --viewer needs a command\n" + harness::usage(prog)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args) + " MARKVIEW_VIEWER=" + r.env);
        std::remove(vpic.log.c_str());
        auto res = run(r.args, r.env);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(calls(), lines{});
        EXPECT_TRUE(vpic.calls().empty());
    }
}

}  // namespace
