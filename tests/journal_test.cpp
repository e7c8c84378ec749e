// The journal of a review, through the program: where it is kept, --resume
// after every way a review can stop, journals cut short or damaged, two
// reviews of one list at once, and pruning.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/journal.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;
using env = std::vector<std::pair<std::string, std::string>>;

const std::string prog = MARKVIEW_BIN;
const lines five = {"a", "b", "c", "d", "e"};

struct Journal : ::testing::Test {
    harness::temp_dir dir;    // the review runs here
    harness::temp_dir state;  // XDG_STATE_HOME
    // Says "VIEW name" only with a terminal to review at.
    harness::fake_viewer viewer{dir, "vpic.exe", "if (: </dev/tty) 2>/dev/null; then echo \"VIEW $3\"; fi"};
    std::size_t calls_seen = 0;

    bool bare = false;  // review() sets nothing but PATH

    // Runs markview over args with keys from a pipe; XDG_STATE_HOME is
    // state's unless extra says otherwise.
    harness::run_result review(const lines &args, const std::string &keys, const env &extra = {},
                               const std::string &cwd = "")
    {
        harness::run_opts o;
        o.exact_env = bare;
        o.args = args;
        o.input = keys;
        o.cwd = cwd.empty() ? dir.path : cwd;
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"XDG_STATE_HOME", state.path}};
        if (o.exact_env)
            o.env.resize(1);
        else
            o.env.insert(o.env.end(), extra.begin(), extra.end());
        return harness::run(o);
    }

    // The files the viewer showed since the last call.
    lines shown()
    {
        lines all = viewer.shown();
        lines recent(all.begin() + long(std::min(calls_seen, all.size())), all.end());
        calls_seen = all.size();
        return recent;
    }

    // The first file a review shows.
    std::string first_shown()
    {
        lines s = shown();
        return s.empty() ? "" : s.front();
    }

    std::string folder() const { return state.path + "/markview"; }
    lines journals() const { return harness::dir_entries(folder()); }
    std::string journal() const
    {
        lines j = journals();
        return j.size() == 1 ? folder() + "/" + j[0] : "";
    }

    // Starts markview over args at a pseudo-terminal, the list going to
    // dir/out.
    pty_child at_terminal(const lines &args)
    {
        std::vector<std::string> words{prog};
        words.insert(words.end(), args.begin(), args.end());
        std::string path = viewer.bindir + ":/usr/bin:/bin", out = dir.path + "/out", cwd = dir.path,
                    st = state.path;
        return pty_start([=] {
            if (chdir(cwd.c_str()) != 0)
                return 127;
            setenv("PATH", path.c_str(), 1);
            setenv("XDG_STATE_HOME", st.c_str(), 1);
            return pty_exec(out, words);
        });
    }
};

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A review cut short by every way but moving past the end keeps its journal;
// --resume starts where it stood with its marks, and a review that moves
// past the last file removes the journal.
TEST_F(Journal, ResumeAfterEveryWayOfStopping)
{
    struct {
        std::string keys;  // a marked, b unmarked, c marked, then
        int status;
        std::string out;
    } cases[] = {
        {"\r \r\033", 0, "a\nc\n"},  // ESC
        {"\r \r", 0, "a\nc\n"},      // end of input
        {"\r \r\x03", 1, ""},        // Ctrl-C
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        harness::run_result r = review(five, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(shown(), (lines{"a", "b", "c", "d"}));
        ASSERT_EQ(journals().size(), 1u);

        r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "a\nc\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(shown(), lines{"d"});

        // p steps back onto c, SPACE unmarks it; d marked, e past the end.
        r = review({"--resume", "a", "b", "c", "d", "e"}, "p \r\r");
        EXPECT_EQ(r.out, "a\nd\ne\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(shown(), (lines{"d", "c", "d", "e"}));
        EXPECT_EQ(journals(), lines{});

        r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        EXPECT_EQ(r.err, prog + ": nothing to resume\n");
        EXPECT_EQ(shown(), lines{"a"});
    }
}

TEST_F(Journal, ANewReviewWithoutResumeReplacesTheJournal)
{
    review(five, "\r\r\033");
    review(five, "n\033");
    harness::run_result r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shown(), (lines{"a", "b", "c", "a", "b", "b"}));
}

// Without -r, an earlier review that got somewhere is told of before the
// first file, and its journal is replaced only when this review records a
// key: ended at once, it is left as it was.
TEST_F(Journal, ANewReviewIsToldOfTheEarlierOneAndReplacesItAtItsFirstKey)
{
    const std::string told = prog + ": an earlier review of this list stopped at ";
    review(five, "\r\r \033");  // a, b marked; stands at d
    const std::string text = harness::slurp(journal());
    harness::run_result r = review(five, "\033");
    EXPECT_EQ(r.err, told + "4/5 with 2 marked; -r resumes it\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(harness::slurp(journal()), text);

    r = review(five, "n\033");  // this review's first key replaces it
    EXPECT_EQ(r.err, told + "4/5 with 2 marked; -r resumes it\n");
    r = review(five, " p\033");  // at 2/5, nothing marked: said; then back at 1/5
    EXPECT_EQ(r.err, told + "2/5 with 0 marked; -r resumes it\n");
    r = review(five, "\033");  // nothing to lose: nothing said
    EXPECT_EQ(r.err, "");
    r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(shown(), (lines{"a", "b", "c", "d", "a", "a", "b", "a", "b", "a", "a", "a"}));
}

// A review that cannot write its list (a full disk, a closed pipe) keeps the
// journal, even past the last file, and says that -r brings the marks back.
TEST_F(Journal, AListThatCannotBeWrittenKeepsTheJournal)
{
    harness::run_opts o;
    o.args = five;
    o.input = "\r\r \r\r";  // past the last file
    o.cwd = dir.path;
    o.stdout_closed = true;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"XDG_STATE_HOME", state.path}};
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog + ": write error on stdout: Broken pipe; the journal keeps the marks: -r brings them back\n");
    ASSERT_EQ(journals().size(), 1u);
    shown();

    r = review({"-r", "a", "b", "c", "d", "e"}, "\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "a\nb\nd\ne\n");
    EXPECT_EQ(shown(), lines{"e"});
    EXPECT_EQ(journals(), lines{});  // written whole this time
}

// No journal ever grows past what its list needs, however long the review:
// it is written anew, compacted; and one longer than that (a sparse file of
// a gigabyte) is refused as damaged, unread.
TEST_F(Journal, AJournalStaysWithinItsBoundAndALongerOneIsRefused)
{
    const lines three = {"a", "b", "c"};
    std::string keys = "\r";
    for (int i = 0; i < 150; ++i)  // 300 records: 1,800 bytes uncompacted
        keys += "np";
    harness::run_result r = review(three, keys + "n\033");
    EXPECT_EQ(r.err, "");
    const std::size_t bound = journal_limit(std::string(32, '0'), three.size());
    struct stat st;
    ASSERT_EQ(stat(journal().c_str(), &st), 0);
    EXPECT_LE(std::size_t(st.st_size), bound);
    shown();
    r = review({"-r", "a", "b", "c"}, "\033");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(shown(), lines{"c"});

    const std::string path = journal();
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 30), 0);
    r = review({"-r", "a", "b", "c"}, "\033");
    EXPECT_EQ(r.err, prog + ": " + path + ": damaged journal, ignored\n" + prog + ": nothing to resume\n");
    EXPECT_EQ(r.out, "");
}

// The journals' folders are 0700 and the journals 0600 whatever the umask,
// and a journal made readable by hand is made private again.
TEST_F(Journal, JournalsArePrivate)
{
    const std::string base = state.path + "/new";
    harness::run_opts o;
    o.program = "/bin/sh";
    o.args = {"-c", "umask 0277; exec \"$0\" \"$@\"", prog, "a", "b"};
    o.input = "\r\033";
    o.cwd = dir.path;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"XDG_STATE_HOME", base + "/state"}};
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.err, "");
    for (const std::string &folder : {base, base + "/state", base + "/state/markview"})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    lines j = harness::dir_entries(base + "/state/markview");
    ASSERT_EQ(j.size(), 1u);
    const std::string path = base + "/state/markview/" + j[0];
    EXPECT_EQ(mode_of(path), 0600u);

    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    o.args = {"-c", "exec \"$0\" \"$@\"", prog, "-r", "a", "b"};
    o.input = "\033";
    r = harness::run(o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(Journal, AnotherOrderOrDirectoryIsAnotherList)
{
    harness::temp_dir elsewhere;
    review(five, "\r\033");
    shown();
    harness::run_result r = review({"-r", "b", "a", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
    r = review({"-r", "a", "b", "c", "d", "e"}, "\033", {}, elsewhere.path);
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
    r = review({"-r", "a", "b", "c", "d"}, "\033");
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
    EXPECT_EQ(shown(), (lines{"b", "a", "a"}));
    EXPECT_EQ(journals().size(), 4u);
    // None of them replaced the first.
    r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(shown(), lines{"b"});
}

// With --pairs an entry is a RAW file and its picture: the journal's marks
// are an entry's, so a resume marks both names, and the same names reviewed
// one by one are another list, whose marks a pair never takes.
TEST_F(Journal, PairsResumeWithBothNamesMarked)
{
    const lines pairs = {"--pairs", "a.nef", "a.jpg", "b.jpg", "b.nef", "c.jpg"};
    auto resumed = [&](lines args) {
        args.insert(args.begin(), "-r");
        return args;
    };
    harness::run_result r = review(pairs, " \r\033");
    EXPECT_EQ(r.out, "b.jpg\nb.nef\n");
    EXPECT_EQ(shown(), (lines{"a.jpg", "b.jpg", "c.jpg"}));
    r = review(resumed(pairs), "p \033");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shown(), (lines{"c.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(r.out, "");
    r = review(resumed(pairs), "p\r\033");
    EXPECT_EQ(r.out, "b.jpg\nb.nef\n");

    const lines single = {"a.jpg", "b.jpg", "c.jpg"};
    review(single, " \r\033");
    shown();
    r = review(resumed({"--pairs", "a.jpg", "a.nef", "b.jpg", "b.nef", "c.jpg"}), "\033");
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
    EXPECT_EQ(r.out, "");
    r = review(resumed({"a.jpg", "a.nef", "b.jpg", "b.nef", "c.jpg"}), "\033");
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
    r = review(resumed(single), "\033");
    EXPECT_EQ(r.out, "b.jpg\n");
}

// Where the journal lives, and a review that goes on without one. A HOME
// that names no folder (Debian's /nonexistent) gets nothing made in it;
// XDG_STATE_HOME is made as needed.
TEST_F(Journal, WhereItIsKeptAndWhenThereIsNone)
{
    harness::temp_dir home, other_home, no_home;
    std::string file = dir.file("plain", "");
    const std::string missing = no_home.path + "/missing";
    const std::string unset = prog + ": neither XDG_STATE_HOME nor HOME is set; no journal\n";
    const std::string nothing = prog + ": nothing to resume\n";
    const std::string no_home_folder = prog + ": nothing to resume (no home folder for the journal)\n";
    struct {
        env vars;
        std::string folder;  // where the journal is; empty: none
        std::string err;
        std::string resume_err;  // of -r, when there is no journal
    } cases[] = {
        {{{"XDG_STATE_HOME", state.path + "/new/state"}}, state.path + "/new/state/markview", "", ""},
        {{{"XDG_STATE_HOME", ""}, {"HOME", home.path}}, home.path + "/.local/state/markview", "", ""},
        {{{"XDG_STATE_HOME", "relative"}, {"HOME", other_home.path}}, other_home.path + "/.local/state/markview", "",
         ""},
        {{{"XDG_STATE_HOME", ""}, {"HOME", ""}}, "", unset, unset + nothing},
        {{}, "", unset, unset + nothing},  // bare: both unset
        {{{"XDG_STATE_HOME", file + "/state"}}, "", prog + ": " + file + "/state/markview: Not a directory; no journal\n",
         prog + ": " + file + "/state/markview: Not a directory; no journal\n" + nothing},
        {{{"XDG_STATE_HOME", ""}, {"HOME", missing}}, "", prog + ": " + missing + ": No such file or directory; no journal\n",
         no_home_folder},
        {{{"XDG_STATE_HOME", ""}, {"HOME", file}}, "", prog + ": " + file + ": Not a directory; no journal\n",
         no_home_folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder + c.err);
        bare = c.vars.empty();
        review(five, "\033", c.vars);  // the viewer's record made
        const lines here = harness::dir_entries(dir.path);
        harness::run_result r = review(five, "\r\033", c.vars);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "a\n");
        EXPECT_EQ(r.err, c.err);
        if (c.folder.empty()) {
            r = review({"-r", "a", "b", "c", "d", "e"}, "\033", c.vars);
            EXPECT_EQ(r.err, c.resume_err);
            EXPECT_EQ(harness::dir_entries(dir.path), here);
            EXPECT_EQ(harness::dir_entries(no_home.path), lines{});
            continue;
        }
        lines j = harness::dir_entries(c.folder);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].size(), 32u + 8u) << j[0];
        EXPECT_EQ(j[0].substr(32), ".journal");
        EXPECT_EQ(mode_of(c.folder), 0700u);
        EXPECT_EQ(mode_of(c.folder + "/" + j[0]), 0600u);
        r = review({"-r", "a", "b", "c", "d", "e"}, "\033", c.vars);
        EXPECT_EQ(r.out, "a\n");
        EXPECT_EQ(r.err, "");
    }
}

// A journal that cannot be written to as the review goes on (here: a file
// size limit, as a full disk) is told once and removed at once, never
// resumed as if whole; the review goes on.
TEST_F(Journal, AWriteThatFailsIsToldOnceAndTheJournalRemoved)
{
    std::string names, keys;
    for (int i = 0; i < 400; ++i) {
        names += "f" + std::to_string(i) + "\n";
        if (i < 399)  // standing at the last file: the journal stays
            keys += i % 2 ? " " : "\r";
    }
    dir.file("list", names);
    harness::run_opts o;
    o.program = "/bin/sh";
    o.args = {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", prog, "-P", "/bin/true", "-+-+-list"};
    o.input = keys;
    o.cwd = dir.path;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"XDG_STATE_HOME", state.path}};
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(harness::lines_of(r.out).size(), 200u);
    const std::string told = prog + ": " + folder() + "/", why = ".journal: File too large; no journal\n";
    EXPECT_EQ(r.err.substr(0, told.size()), told) << r.err;
    EXPECT_EQ(r.err.size(), told.size() + 32 + why.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), why.size())), why);
    EXPECT_EQ(journals(), lines{});

    o.args = {"-c", "exec \"$0\" \"$@\"", prog, "-r", "-P", "/bin/true", "-+-+-list"};
    o.input = "\033";
    r = harness::run(o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prog + ": nothing to resume\n");
}

// A journal cut anywhere in its last record resumes from the records
// before it, and the next review's records follow them cleanly.
TEST_F(Journal, ACutLastRecordIsIgnored)
{
    review(five, "\r\r\r\033");
    std::string path = journal();
    std::string text = harness::slurp(path);
    ASSERT_EQ(text.substr(text.size() - 6), "3 1 4\n");
    shown();
    for (std::size_t cut = text.size() - 6; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(truncate(path.c_str(), off_t(cut)), 0);
        harness::run_result r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        bool whole = cut == text.size();
        EXPECT_EQ(r.out, whole ? "a\nb\nc\n" : "a\nb\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(shown(), lines{whole ? "d" : "c"});
        dir.file("j", text);  // the journal back whole for the next cut
        ASSERT_EQ(rename((dir.path + "/j").c_str(), path.c_str()), 0);
    }
    ASSERT_EQ(truncate(path.c_str(), off_t(text.size() - 3)), 0);
    review({"-r", "a", "b", "c", "d", "e"}, " \033");  // c unmarked, on to d
    harness::run_result r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shown(), (lines{"c", "d", "d"}));
}

TEST_F(Journal, ADamagedJournalIsToldAndNeverTrusted)
{
    review(five, "\r\r\033");
    std::string path = journal();
    std::string text = harness::slurp(path);
    std::string head = text.substr(0, text.find('\n') + 1);
    std::mt19937 rng(21);
    auto noise = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += char(rng());
        return s;
    };
    const std::string ignored = ": damaged journal, ignored\n" + prog + ": nothing to resume\n";
    struct {
        std::string contents;
        std::string err;  // after the program's name and the journal's path
        std::string out;
        std::string first;
    } cases[] = {
        {noise(1) + "\n", ignored, "", "a"},
        {noise(200) + "\n" + noise(3000), ignored, "", "a"},
        {"markview journal 1 " + std::string(32, '0') + " 5\n1 1 2\n", ignored, "", "a"},
        {head.substr(0, head.size() - 2) + "4\n", ignored, "", "a"},  // a list of 4
        {head + "1 1 2\n9 1 3\n2 1 3\n", ": damaged journal, read up to the damage\n", "a\n", "b"},
        {head + "1 1 2\n2 2 3\n", ": damaged journal, read up to the damage\n", "a\n", "b"},
        {head + "1 1 2\n02 1 3\n", ": damaged journal, read up to the damage\n", "a\n", "b"},
        {head + "1 1 2\n" + std::string(100, '\0'), "", "a\n", "b"},  // zeros a power cut left
        {head + "1 1 2\n2 1 7\n", ": damaged journal, read up to the damage\n", "a\n", "b"},
        {head.substr(0, 10), prog + ": nothing to resume\n", "", "a"},  // a header cut short
    };
    shown();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        dir.file("j", c.contents);
        ASSERT_EQ(rename((dir.path + "/j").c_str(), path.c_str()), 0);
        harness::run_result r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err[0] == ':' ? prog + ": " + path + c.err : c.err);
        EXPECT_EQ(shown(), lines{c.first});
        // What the review writes back, at its first record, is a journal
        // again.
        review({"-r", "a", "b", "c", "d", "e"}, "n\033");
        r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        const std::string next(1, char(c.first[0] + 1));
        EXPECT_EQ(shown(), (lines{c.first, next, next}));
    }
}

// A second review of a list under way goes on without a journal and leaves
// the first one's alone.
TEST_F(Journal, TwoReviewsOfOneListAtOnce)
{
    pty_child p = at_terminal(five);
    ASSERT_NE(pty_wait_text(p, "VIEW a\r\n"), std::string::npos);
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    std::size_t seen = pty_wait_text(p, "VIEW b\r\n");
    ASSERT_NE(seen, std::string::npos);
    ASSERT_TRUE(pty_wait_keymode(p));

    harness::run_result r = review(five, "\r\r\r\033");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\nb\nc\n");
    EXPECT_EQ(r.err, prog + ": this list is being reviewed by another markview; no journal\n");
    r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.err, prog + ": this list is being reviewed by another markview; no journal\n" + prog +
                         ": nothing to resume\n");

    pty_send(p, "\033");
    EXPECT_EQ(pty_wait_exit(p), 0);
    pty_close(p);
    shown();
    r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shown(), lines{"b"});
}

// kill -9 in the middle of a review at a terminal; --resume at the terminal
// says where it stands and goes on with the marks.
TEST_F(Journal, KilledThenResumedAtTheTerminal)
{
    pty_child p = at_terminal(five);
    std::size_t seen = 0;
    for (auto [name, key] : {std::pair{"a", "\r"}, {"b", " "}, {"c", "\r"}}) {
        seen = pty_wait_text(p, std::string("VIEW ") + name + "\r\n", seen);
        ASSERT_NE(seen, std::string::npos) << name;
        ASSERT_TRUE(pty_wait_keymode(p));
        pty_send(p, key);
    }
    ASSERT_NE(pty_wait_text(p, "VIEW d\r\n", seen), std::string::npos);
    ASSERT_TRUE(pty_wait_keymode(p));
    kill(p.pid, SIGKILL);
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFSIGNALED(status));
    pty_close(p);

    // The same command again, the natural next step, is told of the marks
    // on the first status line and leaves them alone when it ends at once.
    p = at_terminal(five);
    seen = pty_wait_text(p, "VIEW a\r\n");
    ASSERT_NE(seen, std::string::npos);
    // Where it stands, the mark and the count come first, whatever the note
    // leaves of an 80-column line.
    seen = pty_wait_text(p, "[1/5] unmarked  0 picked  an earlier review stopped at 4/5 with 2 marked", seen);
    ASSERT_NE(seen, std::string::npos) << p.screen;
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\033");
    EXPECT_EQ(pty_wait_exit(p), 0);
    pty_close(p);

    p = at_terminal({"--resume", "a", "b", "c", "d", "e"});
    seen = pty_wait_text(p, "VIEW d\r\n");
    ASSERT_NE(seen, std::string::npos);
    seen = pty_wait_text(p, "[4/5] unmarked  2 picked  resumed at 4/5, 2 marked  d", seen);
    ASSERT_NE(seen, std::string::npos) << p.screen;
    pty_send(p, "\r");
    seen = pty_wait_text(p, "VIEW e\r\n", seen);
    ASSERT_NE(seen, std::string::npos);
    ASSERT_NE(pty_wait_text(p, "[5/5] unmarked", seen), std::string::npos);
    EXPECT_EQ(p.screen.find("resumed at", seen), std::string::npos);
    pty_send(p, "\r");
    EXPECT_EQ(pty_wait_exit(p), 0);
    pty_close(p);
    EXPECT_EQ(harness::slurp(dir.path + "/out"), "a\nc\nd\ne\n");
    EXPECT_EQ(journals(), lines{});
}

// A hangup or SIGTERM ends the review as ESC does, but for the exit status:
// the journal stays.
TEST_F(Journal, HangupAndTerminationKeepTheJournal)
{
    for (bool hangup : {true, false}) {
        SCOPED_TRACE(hangup ? "hangup" : "SIGTERM");
        pty_child p = at_terminal(five);
        std::size_t seen = pty_wait_text(p, "VIEW a\r\n");
        ASSERT_TRUE(pty_wait_keymode(p));
        pty_send(p, "\r");
        ASSERT_NE(pty_wait_text(p, "VIEW b\r\n", seen), std::string::npos);
        ASSERT_TRUE(pty_wait_keymode(p));
        if (hangup)
            pty_hangup(p);
        else
            kill(p.pid, SIGTERM);
        int status = pty_wait_exit(p);
        // Ended from outside: 128 plus the signal, a hangup being SIGHUP.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + (hangup ? SIGHUP : SIGTERM)) << status;
        pty_close(p);
        shown();
        harness::run_result r = review({"-r", "a", "b", "c", "d", "e"}, "\033");
        EXPECT_EQ(r.out, "a\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(shown(), lines{"b"});
    }
}

// At start-up the journals untouched for 90 days go, and all but the newest
// 200 (this review's among them); other files and journals in use stay.
TEST_F(Journal, OldJournalsArePruned)
{
    ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
    std::time_t now = std::time(nullptr);
    auto make = [&](const std::string &name, std::time_t mtime) {
        harness::temp_dir &d = state;
        std::string path = d.file("markview/" + name, "x");
        timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(utimes(path.c_str(), tv), 0);
    };
    auto journal_name = [](int i) {
        char n[64];
        std::snprintf(n, sizeof n, "%032x.journal", i);
        return std::string(n);
    };
    lines kept;
    for (int i = 0; i < 3; ++i)
        make(journal_name(1000 + i), now - 91L * 24 * 3600);  // too old
    make("notes.txt", now - 400L * 24 * 3600);                 // not a journal
    kept.push_back("notes.txt");
    for (int i = 0; i < 202; ++i) {
        make(journal_name(i), now - 89L * 24 * 3600 + i * 60);
        if (i >= 3)
            kept.push_back(journal_name(i));  // the newest 199
    }
    // One in use by another review stays, however old.
    std::string busy = journal_name(2000);
    make(busy, now - 100L * 24 * 3600);
    int held = open((folder() + "/" + busy).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    kept.push_back(busy);

    harness::run_result r = review(five, "\033");
    close(held);
    EXPECT_EQ(r.err, "");
    lines after = journals();
    lines ours;
    for (const auto &n : after)
        if (std::find(kept.begin(), kept.end(), n) == kept.end())
            ours.push_back(n);
    EXPECT_EQ(ours.size(), 1u);
    std::sort(after.begin(), after.end());
    for (const auto &n : ours)
        after.erase(std::find(after.begin(), after.end(), n));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(after, kept);
}

}  // namespace
