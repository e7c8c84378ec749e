// The command line as a user types it after markview: expanded by the
// program itself, checked by what the recording viewer is shown and what
// comes out marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sizes.h"
#include "tests/support/harness.h"

namespace {

using lines = std::vector<std::string>;

const std::string prog = MARKVIEW_BIN;

struct ExpandE2E : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    ExpandE2E()
    {
        for (const char *sub : {"/A", "/A/SUB", "/A/OLD"})
            mkdir((dir.path + sub).c_str(), 0755);
        for (const char *f : {"B.GIF", "A.GIF", "X.TXT", "A/SUB/BAR.DOC", "A/SUB/BAZ.DOC", "A/OLD/README"})
            dir.file(f, "x");
    }

    // A run of the arguments args in dir that marks every file shown.
    harness::run_result run(const lines &args, harness::run_opts o = {})
    {
        o.args = args;
        o.cwd = dir.path;
        if (o.input.empty())
            o.input = std::string(64, '\r');
        o.env.insert(o.env.begin(), {{"PATH", viewer.bindir}, {"TMPDIR", dir.path}});
        return harness::run(o);
    }

    harness::run_result run(const std::string &arg, harness::run_opts o = {}) { return run(lines{arg}, o); }

    // The names the picker got, as the viewer saw them and as marked.
    lines picked(const lines &args, harness::run_opts o = {})
    {
        std::string tail = ::testing::PrintToString(args);
        auto r = run(args, o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << tail;
        EXPECT_EQ(r.err, "") << tail;
        lines out = harness::lines_of(r.out);
        EXPECT_EQ(viewer.shown(), out) << tail;
        std::remove(viewer.log.c_str());
        return out;
    }
    lines picked(const std::string &arg, harness::run_opts o = {}) { return picked(lines{arg}, o); }
};

TEST_F(ExpandE2E, WordsAsTyped)
{
    harness::run_opts o;
    o.env = {{"V", "1 2"}, {"HOME", "/home/u"}};
    // Each argument as the user's shell hands it over, holding markview's
    // syntax; the blanks inside one are bytes of its word.
    const struct {
        lines args;
        lines want;
    } cases[] = {
        {{"'q w'", "\"x y\"", "a\\ b"}, {"q w", "x y", "a b"}},
        {{"\\*.gif", "'*.gif'", "\"*\".gif"}, {"*.gif", "*.gif", "*.gif"}},
        {{"$V", "${V}x", "\"$V\"", "$NOT_SET_ANYWHERE.x"}, {"1", "2", "1", "2x", "1 2", ".x"}},
        {{"`echo c d`", "\"`echo e f`\"", "`printf 'g\\nh'`"}, {"c", "d", "e f", "g", "h"}},
        {{"{a,b}.{1,2}", "x{}y", "{,z}"}, {"a.1", "a.2", "b.1", "b.2", "x{}y", "", "z"}},
        {{"~/f", "~", "~x", "'~'/f"}, {"/home/u/f", "/home/u", "~x", "~/f"}},
        {{"*.gif"}, {"A.GIF", "B.GIF"}},
        {{"A/*/b*", "a*/*/README", "*.[gt][ix]?"}, {"A/SUB/BAR.DOC", "A/SUB/BAZ.DOC", "A/OLD/README", "A.GIF", "B.GIF", "X.TXT"}},
        {{"*.none", "*.gif"}, {"*.none", "A.GIF", "B.GIF"}},
        {{"*.gif", "*.none"}, {"A.GIF", "B.GIF"}},
        {{"[^a]*.GIF", "*.none"}, {"B.GIF"}},
        // Blanks and tabs inside an argument, in a pattern, a plain word,
        // braces and around quotes (newlines: in the hostile-name tests);
        // back-quoted output and a variable's value are still split.
        {{"a b", "*.G\tIF *.gif"}, {"a b", "*.G\tIF *.gif"}},
        {{" {A,B}.G*"}, {" A.G*", " B.G*"}},
        {{"x\ty", "'p q'\"r s\"\tt"}, {"x\ty", "p qr s\tt"}},
        {{"`echo u v` w"}, {"u", "v w"}},
        {{"${V} w"}, {"1", "2 w"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(picked(c.args, o), c.want) << ::testing::PrintToString(c.args);
}

// One argument is one word, whatever stands beside its blanks: every
// special character after a $, after a \, inside each kind of quote and in a
// ${...}, each followed by the argument's own blank, read as the lexer
// reads it there. The blank, the tab and the newline among them are the
// argument's own too.
TEST_F(ExpandE2E, EachArgumentIsOneWordWhateverStandsBesideItsBlanks)
{
    harness::temp_dir empty;  // where no wildcard finds anything
    auto words = [&](const lines &args) {
        harness::run_opts o;
        o.args = {"-0"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.cwd = empty.path;
        o.input = std::string(16, '\r');
        o.exact_env = true;
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"V", "v"}};
        auto r = harness::run(o);
        lines got;
        if (r.status != 0)
            got.push_back("error: " + r.err.substr(std::min(r.err.size(), prog.size() + 2)));
        for (std::size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1)
            got.push_back(r.out.substr(at, end - at));
        return got;
    };
    const std::string specials = " \t\n\"'`\\${},*?[]~#;|&";
    const std::string missing = "error: missing ";
    for (char x : specials) {
        const std::string X(1, x);
        SCOPED_TRACE(::testing::PrintToString(X));
        const lines whole{"a" + X + "b c"};
        const bool blank = x == ' ' || x == '\t' || x == '\n';
        // After a $ every character is plain; a { opens a name.
        EXPECT_EQ(words({"a$" + X + "b c"}), x == '{' ? lines{missing + "}\n"} : lines{"a$" + X + "b c"});
        // After a \ every character is itself, a newline too.
        EXPECT_EQ(words({"a\\" + X + "b c"}), whole);
        // Nothing is special between single quotes but the closing one.
        EXPECT_EQ(words({"'a" + X + "b' c"}), x == '\'' ? lines{missing + "'\n"} : whole);
        // Between double quotes, " $ \ ` and ' keep their meaning.
        lines dq = whole;
        if (x == '"')
            dq = {missing + "\"\n"};
        else if (x == '\\')
            dq = {"a\\b c"};
        else if (x == '$')
            dq = {"a c"};  // $b, unset
        else if (x == '`')
            dq = {missing + "`\n"};
        else if (x == '\'')
            dq = {missing + "'\n"};
        EXPECT_EQ(words({"\"a" + X + "b\" c"}), dq);
        // A ${...} name holds any character up to its }.
        EXPECT_EQ(words({"${a" + X + "b} c"}), x == '}' ? lines{"b} c"} : lines{" c"});
        // A command gets its text as typed; its output is split at blanks,
        // and the argument's own blank after it joins what follows.
        if (x != '\'') {
            const lines out = x == '`' ? lines{missing + "'\n"} : blank ? lines{"a", "b c"} : whole;
            EXPECT_EQ(words({"`printf %s 'a" + X + "b'` c"}), out);
        }
    }
    const struct {
        lines args, want;
    } rows[] = {
        {{"a$ b"}, {"a$ b"}},
        {{"a$\nb"}, {"a$\nb"}},
        {{"a$U b", "a$V\tb"}, {"a b", "av\tb"}},
        {{"$V b", "x$V"}, {"v b", "xv"}},
        // An empty argument is an empty word.
        {{"", "a", ""}, {"", "a", ""}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(words(r.args), r.want) << ::testing::PrintToString(r.args);
}

TEST_F(ExpandE2E, EmptyTailGivesTheProgramNameAlone)
{
    EXPECT_EQ(picked(lines{}), lines{});
}

TEST_F(ExpandE2E, BracesNestedAsDeepAsAnArgumentHoldsNeedLittleStack)
{
    // One argument holds at most 128 KiB; a 1 MiB stack once held 20,000
    // levels. The 16-bit build's line holds what it holds.
    const std::size_t depth = std::min<std::size_t>(60000, (sizes::line_max - prog.size() - 20) / 2);
    const std::string word = std::string(depth, '{') + "a,b" + std::string(depth, '}') + "{c,{d}}";
    harness::run_opts o;
    o.program = "/bin/sh";
    o.args = {"-c", "ulimit -s 1024 && exec \"$0\" \"$1\"", MARKVIEW_BIN, word};
    o.cwd = dir.path;
    o.input = std::string(8, '\r');
    o.env = {{"PATH", viewer.bindir}};
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "ac\nad\nbc\nbd\n");
}

TEST_F(ExpandE2E, ErrorsOfTheTypedTextComeBeforeAnyCommandRuns)
{
    const std::string ran = dir.path + "/ran";
    const std::string cmd = "`: >" + ran + "`";
    const struct {
        lines args;
        const char *msg;
    } cases[] = {
        {{cmd, "[" + std::string(62, 'b') + "]*"}, "too big [..]"},
        {{cmd, "x{a,[" + std::string(62, 'b') + "]*}"}, "too big [..]"},
        {{cmd, std::string(sizes::path_max, 'x') + "*"}, "too long path"},
        {{cmd, "\"a"}, "missing \""},
        {{cmd, "'a"}, "missing '"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back().substr(0, 70));
        auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, prog + ": " + c.msg + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the command ran";
        std::remove(ran.c_str());
    }
    // What a command's output or a variable makes of a word is known only
    // once it has run.
    harness::run_opts o;
    o.env = {{"V", "[" + std::string(62, 'b') + "]"}};
    auto r = run(lines{cmd, "$V*"}, o);
    EXPECT_EQ(r.err, prog + ": too big [..]\n");
    EXPECT_EQ(access(ran.c_str(), F_OK), 0);

    // Nor does the early check judge a word by its variable's name, or a
    // long word that holds no wildcard: both are names to review.
    const std::string name(62, 'N'), plain(sizes::path_max + 10, 'p');
    o.env = {{name, "qz"}};
    EXPECT_EQ(picked(lines{"`echo f1`", "[$" + name + "]"}, o), (lines{"f1", "[qz]"}));
    EXPECT_EQ(picked(lines{"`echo f1`", plain}), (lines{"f1", plain}));
}

TEST_F(ExpandE2E, ErrorsEndTheRunBeforeThePicker)
{
    const struct {
        std::string tail;
        std::string msg;
        std::string tmp;
    } cases[] = {
        {"a\\", "bad \\", ""},
        {"'a", "missing '", ""},
        {"\"a", "missing \"", ""},
        {"`echo a", "missing `", ""},
        {"${HOME", "missing }", ""},
        {"`echo a`", "TMPDIR: " + dir.path + "/missing/tmp: cannot create a temporary file: No such file or directory",
         dir.path + "/missing/tmp"},
        {"[" + std::string(70, 'a') + "]", "too big [..]", ""},
        {std::string(sizes::path_max, 'x') + "*", "too long path", ""},
    };
    for (const auto &c : cases) {
        harness::run_opts o;
        if (!c.tmp.empty())
            o.env = {{"TMPDIR", c.tmp}};
        auto r = run(c.tail, o);
        EXPECT_EQ(r.status, 1) << c.tail;
        EXPECT_EQ(r.err, prog + ": " + c.msg + "\n") << c.tail;
        EXPECT_EQ(r.out, "") << c.tail;
        EXPECT_TRUE(viewer.calls().empty()) << c.tail;
    }
}

TEST_F(ExpandE2E, LineOfAnyLengthInTheDefaultBuild)
{
    if (!sizes::dos_limits) {
        // A typed line of several thousand bytes, and output past 64 KB.
        std::size_t bytes = 0;
        lines want;
        for (int i = 0; i < 800; ++i) {
            want.push_back("word" + std::to_string(i));
            bytes += want.back().size() + 1;
        }
        ASSERT_GT(bytes, 5000u);
        harness::run_opts o;
        o.input = std::string(want.size(), '\r');
        EXPECT_EQ(picked(want, o), want);
        EXPECT_EQ(picked("`printf %070000d 0`"), lines{std::string(70000, '0')});
        return;
    }
    // The program name, a blank, the tail and the NUL in 256 bytes.
    ASSERT_LT(prog.size(), 200u);
    const std::string fits(sizes::line_max - 2 - prog.size(), 'w');
    EXPECT_EQ(picked(fits), lines{fits});

    const std::string over(sizes::line_max - 1 - prog.size(), 'w');
    auto r = run(over);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, over + "\n" + prog + ": too long\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(viewer.calls().empty());

    r = run("`printf %070000d 0`");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog + ": buffer overflow\n");
}

TEST_F(ExpandE2E, FolderPathOfAThousandBytes)
{
    if (sizes::path_max < 1100)
        GTEST_SKIP() << "paths of " << sizes::path_max << " bytes";
    mkdir((dir.path + "/deep").c_str(), 0755);
    const std::string deep = harness::deep_dir(dir.path + "/deep", 1000);
    for (const char *f : {"b.jpg", "A.JPG", "c.png"})
        close(open((deep + "/" + f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // The same folder with its first long component as a wildcard.
    const std::string wild = dir.path + "/deep/d*" + deep.substr(dir.path.size() + 6 + 200);
    const lines want{deep + "/A.JPG", deep + "/b.jpg"};
    EXPECT_EQ(picked(deep + "/*.jpg"), want);
    EXPECT_EQ(picked(wild + "/*.jpg"), want);
}

TEST_F(ExpandE2E, ProgramNameStaysOneWordAsGiven)
{
    const std::string odd = dir.path + "/my tools/{a,b}*$HOME 'q'";
    mkdir((dir.path + "/my tools").c_str(), 0755);
    ASSERT_EQ(symlink(prog.c_str(), odd.c_str()), 0);
    harness::run_opts o;
    o.program = odd;
    EXPECT_EQ(picked("x.gif", o), lines{"x.gif"});

    auto r = run("-z", o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, odd + ": unknown option -z (a file of that name? put -- before the names)\n" + harness::usage(odd));
}

}  // namespace
