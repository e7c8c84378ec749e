/*
 * Runs makeargs from a line of text to the finished word vector, against real files, environment
 * variables and shell commands. The fixture builds a temporary directory with two files, and
 * expand feeds a line in and copies the resulting words into strings for comparison. Tests swap
 * run_command or arm an allocation failure to reach the error paths; both are global, so TearDown
 * puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "platform/process.h"
#include "platform/sizes.h"
#include "tests/support/tokens.h"

namespace fs = std::filesystem;

namespace {

using names = std::vector<std::string>;

// Stands in for the shell and fails at once, which makeargs reports as "exec failed".
int no_command(const char *, int) { return -1; }

class MakeargsTest : public ::testing::Test {
protected:
    std::string d;  // holds A.GIF and B.GIF; the temporary directory

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/makeargsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        d = tmpl;
        // B is created first, so a result listing A before B does not merely follow the order of
        // creation.
        for (const char *f : {"B.GIF", "A.GIF"})
            std::ofstream(d + "/" + f).put('x');
        setenv("TMPDIR", d.c_str(), 1);
        reset_temp_dir();
    }
    // Runs even when a test stops at a failed ASSERT, so an armed failure or a replaced
    // run_command cannot leak into the next test.
    void TearDown() override
    {
        enc_fail_at(0);
        run_command = shell_output;
        std::error_code ec;
        fs::remove_all(d, ec);
    }

    // The words of line, or none; msg receives makeargs's message.
    names expand(const std::string &line, const char **msg, int nomatch_flag = 1)
    {
        text_source_set(line);
        char **v = makeargs(text_source, msg, nomatch_flag);
        names out;
        // A null vector gives an empty list, just as a vector without words would; tests that must
        // tell them apart call makeargs directly.
        for (; v && *v; ++v)
            out.push_back(*v);
        return out;
    }
};

TEST_F(MakeargsTest, RunsEveryStage)
{
    // The space inside the value shows the effect of quoting: unquoted, the variable splits into a
    // and b; in double quotes it stays one word.
    setenv("MV_WORD", "a b", 1);
    setenv("HOME", "/home/u", 1);
    // Starting from a non-null text proves that makeargs itself clears the message on success.
    const char *msg = "unset";
    EXPECT_EQ(expand("prog 'q w' $MV_WORD \"$MV_WORD\" `echo x y` {1,2}z ~/f " + d + "/*.gif", &msg),
              (names{"prog", "q w", "a", "b", "a b", "x", "y", "1z", "2z", "/home/u/f", d + "/A.GIF",
                     d + "/B.GIF"}));
    EXPECT_EQ(msg, nullptr);  // not the empty text
}

TEST_F(MakeargsTest, NoTokenGivesNoVectorAndNoMessage)
{
    const char *msg = "unset";
    text_source_set("");
    EXPECT_EQ(makeargs(text_source, &msg, 1), nullptr);
    EXPECT_EQ(msg, nullptr);
}

TEST_F(MakeargsTest, ErrorsAndTheirMessages)
{
    run_command = no_command;  // only the "exec failed" line runs one
    const struct {
        std::string line;
        int nomatch_flag;
        const char *msg;
    } cases[] = {
        {"p a\\", 1, "bad \\"},
        {"p 'a", 1, "missing '"},
        {"p \"a", 1, "missing \""},
        {"p `a", 1, "missing `"},
        {"p ${a", 1, "missing }"},
        {"p `true`", 1, "exec failed"},
        {"p [" + std::string(70, 'a') + "]", 1, "too big [..]"},
        {"p " + d + "/" + std::string(sizes::path_max, 'x') + "*", 1, "too long path"},
        {"p " + d + "/*.none", 0, "no match"},
    };
    for (const auto &c : cases) {
        const char *msg = nullptr;
        EXPECT_EQ(expand(c.line, &msg, c.nomatch_flag), names{}) << c.line;
        EXPECT_STREQ(msg, c.msg) << c.line;
        // Without a message pointer the failure shows in the result alone.
        text_source_set(c.line);
        EXPECT_EQ(makeargs(text_source, nullptr, c.nomatch_flag), nullptr) << c.line;
    }
}

// With flag 1 an unmatched pattern stays as a literal word. With 0 it is dropped as long as
// another pattern matches; if none does, the line fails with "no match".
TEST_F(MakeargsTest, UnmatchedWordsByFlag)
{
    const char *msg;
    const std::string none = d + "/*.none", gif = d + "/*.gif";
    EXPECT_EQ(expand("p " + none, &msg, 1), (names{"p", none}));
    EXPECT_EQ(expand("p " + none + " " + gif, &msg, 0), (names{"p", d + "/A.GIF", d + "/B.GIF"}));
    EXPECT_EQ(msg, nullptr);
}

// The command stands before the open quote, so the missing mark file shows that the whole line is
// scanned before any command starts.
TEST_F(MakeargsTest, SyntaxErrorStopsTheLineBeforeAnyCommandRuns)
{
    const std::string mark = d + "/ran";
    const char *msg = nullptr;
    EXPECT_EQ(expand("p `touch " + mark + "` 'open", &msg), names{});
    EXPECT_STREQ(msg, "missing '");
    EXPECT_FALSE(fs::exists(mark));
    // The same command does run on a sound line.
    EXPECT_EQ(expand("p `touch " + mark + "`", &msg), names{"p"});
    EXPECT_TRUE(fs::exists(mark));
}

TEST_F(MakeargsTest, CommandOutputPastOneSixteenBitBlock)
{
    // Too large for the 16-bit block; this platform's holds it.
    const char *msg = nullptr;
    // The printf pads a 0 to 70,000 digits, more than the 65,536 bytes that 16 bits can address.
    if (sizes::dos_limits) {
        EXPECT_EQ(expand("p `printf %070000d 0`", &msg), names{});
        EXPECT_STREQ(msg, "buffer overflow");
    } else {
        EXPECT_EQ(expand("p `printf %070000d 0`", &msg), (names{"p", std::string(70000, '0')}));
        EXPECT_EQ(msg, nullptr);
    }
}

TEST_F(MakeargsTest, EveryFailedAllocationIsReportedAndFreesItsCopies)
{
    const std::string line = "p `echo x` $HOME {a,b}c " + d + "/*.gif";
    const char *msg = nullptr;
    const names whole = expand(line, &msg);  // grows the engine's arrays once
    ASSERT_EQ(msg, nullptr);
    // Fails the first allocation, then the second, and so on, until a run needs fewer than n. If a
    // run made 12 allocations, n = 13 would be the first not to fire, and that run must give the
    // full result.
    for (long n = 1;; ++n) {
        // Taken after the warm-up run above, so array growth that lasts between calls does not
        // count as a leak.
        const long calls = enc_alloc_calls(), live = enc_live_blocks();
        enc_fail_at(n);
        auto v = expand(line, &msg);
        enc_fail_at(0);
        if (enc_alloc_calls() - calls < n) {
            EXPECT_EQ(v, whole);
            break;
        }
        EXPECT_EQ(v, names{}) << n;
        // Must be fatal: the next check builds a std::string from msg, which is undefined for
        // null.
        ASSERT_NE(msg, nullptr) << n;
        EXPECT_TRUE(std::string(msg) == "memory exhausted" || std::string(msg) == "buffer overflow")
            << n << " " << msg;
        EXPECT_EQ(enc_live_blocks(), live) << n;
    }
}

}  // namespace
