/*
 * Checks how collect turns a line of tokens into a null-ended vector of words, with patterns
 * replaced by their sorted matches. Most tests build tokens with wild_words or by hand, run them
 * through collected and compare the copied strings; others call add_name or tk_to_text directly.
 * The vector and its text live in the shared arrays nlist and cpool, which outlast a call, so
 * tests of growth first bring them to a known state. enc_fail_at makes a chosen allocation fail
 * and must be set back to 0 afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "tests/support/harness.h"
#include "tests/support/wildtext.h"

namespace fs = std::filesystem;

namespace {

using names = std::vector<std::string>;

// collect's vector as strings; `code` receives its error code.
names collected(std::vector<token> tokens, int nomatch_flag, int *code)
{
    *code = -1;
    // The pointers lead into shared arrays, so the words are copied into strings here. A null
    // vector gives an empty list, the same as a line without words; only the code tells the two
    // apart.
    char **v = collect(tokens.data(), code, nomatch_flag);
    names out;
    if (v) {
        for (; *v; ++v)
            out.push_back(*v);
    }
    return out;
}

class ResultTest : public ::testing::Test {
protected:
    std::string d;  // holds A.GIF, B.GIF, X.TXT

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/resultXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        d = tmpl;
        for (const char *f : {"B.GIF", "A.GIF", "X.TXT"})
            touch(f);
    }
    void TearDown() override
    {
        // An ASSERT can leave a test while a failure is still armed; disarming it here keeps it
        // from hitting the next test.
        enc_fail_at(0);
        std::error_code ec;
        fs::remove_all(d, ec);
    }
    void touch(const std::string &rel)
    {
        fs::path p = d + "/" + rel;
        // Lets rel name a file in a subdirectory, such as "s/a".
        fs::create_directories(p.parent_path());
        std::ofstream(p).put('x');
    }
};

TEST_F(ResultTest, EachWordsMatchesAreSortedInPlace)
{
    // Only the matches of one pattern are sorted among themselves: "note", "b", "a" keep the order
    // they were given in.
    auto t = wild_words({"prog", d + "/*.gif", "note", "b", "a"});
    int code = -1;
    char **v = collect(t.data(), &code, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(code, 0);
    // No separate result is allocated: the vector is nlist's own block and the first word starts
    // cpool.
    EXPECT_EQ(static_cast<void *>(v), nlist.data);
    EXPECT_EQ(static_cast<void *>(v[0]), cpool.data);
    names got(v, v + 6);
    EXPECT_EQ(got, (names{"prog", d + "/A.GIF", d + "/B.GIF", "note", "b", "a"}));
    EXPECT_EQ(v[6], nullptr);
}

TEST_F(ResultTest, SortsByUnsignedBytes)
{
    // As unsigned bytes, B (66) < a (97) < \xe9 (233); as signed char, \xe9 would be -23 and come
    // first.
    for (const char *f : {"s/\xe9", "s/a.gif", "s/B", "s/a"})
        touch(f);
    int code;
    auto s = d + "/s/";
    EXPECT_EQ(collected(wild_words({s + "*"}), 0, &code), (names{s + "B", s + "a", s + "a.gif", s + "\xe9"}));
}

TEST_F(ResultTest, SortsNamesThatShareLongPrefixes)
{
    // Names are sorted eight bytes at a time: ties across those bytes, a
    // name ending inside or right at their end, high bytes within them.
    names files = {"abcdefgh", "abcdefgh1", "abcdefg", "abcdefgi", "abcdefghabcdefgh", "abcdefghabcdefg",
                   "abcdefgh\xff", "abcdefgh\x01", "b", "abcdefghabcdefgh\x80x"};
    std::srand(11);
    const char alphabet[] = {'a', 'b', '\x80', '\xff'};
    while (files.size() < (sizes::dos_limits ? 1000u : 3000u)) {  // a 16-bit pool holds 64 KB
        std::string n = "z";
        for (int len = 1 + std::rand() % 30; len > 0; --len)
            n += alphabet[std::rand() % 4];
        // A directory holds a name only once, so a duplicate here would make the expected list
        // longer than the real one.
        if (std::find(files.begin(), files.end(), n) == files.end())
            files.push_back(n);
    }
    for (const std::string &f : files)
        touch("p/" + f);
    names want;
    for (const std::string &f : files)
        want.push_back(d + "/p/" + f);
    std::sort(want.begin(), want.end());  // std::string compares bytes as unsigned
    int code;
    EXPECT_EQ(collected(wild_words({d + "/p/*"}), 0, &code), want);
    EXPECT_EQ(code, 0);
}

TEST_F(ResultTest, WordsThatMatchNothing)
{
    const std::string none = d + "/*.none", gif = d + "/*.gif";
    const names gifs{d + "/A.GIF", d + "/B.GIF"};
    auto with = [](names a, const names &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With flag 0 an unmatched pattern is dropped, and E_NOMATCH results when no word is left.
    // With flag 1 it stays as plain text, but only while no earlier pattern has matched: {none,
    // gif} keeps it, {gif, none} drops it.
    const struct {
        int flag;
        names words;
        int code;
        names want;
    } cases[] = {
        {0, {none}, E_NOMATCH, {}},
        {0, {none, gif}, 0, gifs},
        {0, {gif, none}, 0, gifs},
        {0, {"plain"}, 0, {"plain"}},
        {1, {none}, 0, {none}},
        {1, {none, gif}, 0, with({none}, gifs)},
        {1, {gif, none}, 0, gifs},
        {1, {none, d + "/[^a-c]x*", gif}, 0, with({none, d + "/[^a-c]x*"}, gifs)},
    };
    for (const auto &c : cases) {
        int code;
        EXPECT_EQ(collected(wild_words(c.words), c.flag, &code), c.want) << c.words[0] << " " << c.flag;
        EXPECT_EQ(code, c.code) << c.words[0] << " " << c.flag;
    }
}

TEST_F(ResultTest, EmptyWordsAndLines)
{
    int code;
    EXPECT_EQ(collected({0}, 0, &code), names{});
    EXPECT_EQ(code, 0);
    // A separator ends a word even if nothing precedes it, so two in a row give an empty word. One
    // at the very end of the line starts no further word, which is why a lone separator below
    // gives one empty word, not two.
    EXPECT_EQ(collected({'a', T_SEP, T_SEP, 'b', 0}, 0, &code), (names{"a", "", "b"}));
    EXPECT_EQ(collected({T_SEP, 0}, 0, &code), (names{""}));
}

TEST(TkToText, RendersCompiledWords)
{
    // T_SET is followed by the number of tokens in the set, and T_RANGE counts as one of them, so
    // a single range has 3. A two-byte token is written high byte first: 0x8341 becomes \x83 and
    // A. The literals are split because A would otherwise be read as part of the hex escape.
    const struct {
        std::vector<token> tokens;
        const char *text;
    } cases[] = {
        {wild("[^a-c]x*"), "[^a-c]x*"},
        {wild("?[a-cxy]"), "?[a-cxy]"},
        {{T_SET, 2, 'x', 0x8341, '*', 0}, "[x\x83" "A]*"},
        {{T_SET, 3, T_RANGE, 0x8341, 0x8342, 0}, "[\x83" "A-\x83" "B]"},
        {{0x8341, T_ESC, 'b', 0}, "\x83" "A\xeb\xa0" "b"},
        {{0}, ""},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_EQ(tk_to_text(out, sizeof out, c.tokens.data()), 0) << c.text;
        EXPECT_STREQ(out, c.text);
    }
    // Text and zero byte must both fit.
    auto t = wild("a*[bc]");
    // The text is six characters long, so seven bytes fit exactly.
    char out[7];
    EXPECT_EQ(tk_to_text(out, 7, t.data()), 0);
    EXPECT_EQ(tk_to_text(out, 6, t.data()), 1);
    EXPECT_EQ(tk_to_text(out, 0, t.data()), 1);
}

TEST_F(ResultTest, ArraysGrowByTheirSteps)
{
    // Earlier tests in the same process may have grown the arrays; freeing and zeroing them makes
    // the capacities start from the first step.
    enc_free(nlist.data);
    nlist = growable{};
    enc_free(cpool.data);
    cpool = growable{};
    int code;
    collected({0}, 0, &code);  // sets up both arrays, one entry used
    ASSERT_EQ(code, 0);
    EXPECT_EQ(nlist.capacity, 32u);
    // 32 entries at a time, or doubling.
    const std::size_t caps[] = {32, 64, sizes::dos_limits ? 96u : 128u};
    for (std::size_t list_cap : caps) {
        ASSERT_EQ(nlist.capacity, list_cap);
        // Filling up to the capacity must not grow the list; the one name added after the loop
        // must.
        while (nlist.count < list_cap)
            ASSERT_EQ(add_name("x"), 0);
        ASSERT_EQ(add_name("x"), 0);
    }
    EXPECT_EQ(nlist.capacity, sizes::dos_limits ? 128u : 256u);

    // The pool grows by 256 bytes and the name; this platform's at least
    // doubles as well.
    const std::size_t pool_cap = cpool.capacity;
    // With its zero byte this is 11 bytes more than the pool has left. Where the pool also
    // doubles, the sum expected below is the larger one only while cpool.count is at most 267, so
    // adding more names above would upset it.
    std::string big(pool_cap - cpool.count + 10, 'p');
    ASSERT_EQ(add_name(big.c_str()), 0);
    EXPECT_EQ(cpool.capacity, pool_cap + 256 + big.size() + 1);
    const std::size_t pool_cap2 = cpool.capacity;
    std::string small(pool_cap2 - cpool.count + 1, 'q');
    ASSERT_EQ(add_name(small.c_str()), 0);
    EXPECT_EQ(cpool.capacity, sizes::dos_limits ? pool_cap2 + 256 + small.size() + 1 : 2 * pool_cap2);
}

// In a child process, so that the arrays it fills to their limits stay as
// they were here; failures come back as text.
TEST(ResultLimits, VectorSurvivesManyGrowthsUpToItsLimits)
{
    // Each check returns an empty string on success, so the joined text is empty only if all pass.
    // A word takes its length plus a zero byte in the pool: 200 words of 299 need 60,000 bytes,
    // 230 need 69,000.
    EXPECT_EQ(harness::in_child([]() -> std::string {
        // A line of `words` words of `len` bytes; whether collect takes it
        // whole, or fails with a full buffer.
        auto check = [](std::size_t words, std::size_t len, bool fits) -> std::string {
            std::vector<token> t;
            for (std::size_t i = 0; i < words; ++i) {
                t.insert(t.end(), len, static_cast<token>('a' + i % 26));
                t.push_back(T_SEP);
            }
            t.push_back(0);
            int code;
            auto v = collected(t, 0, &code);
            std::string tag = std::to_string(words) + "x" + std::to_string(len) + ": ";
            if (!fits)
                return code == E_OVERFLOW && v.empty() ? "" : tag + "taken";
            if (code != 0 || v.size() != words)
                return tag + "refused";
            // Neighbouring words use different letters, so a word shifted by one place shows up.
            for (std::size_t i = 0; i < words; ++i)
                if (v[i] != std::string(len, static_cast<char>('a' + i % 26)))
                    return tag + "word " + std::to_string(i) + " is " + v[i];
            return "";
        };
        // The largest 16-bit vector has 16,352 entries, the null one
        // included, and the pool's block stays within 65,535 bytes. Here
        // only memory ends them.
        if (sizes::dos_limits)
            return check(16351, 1, true) + check(16352, 1, false) + check(200, 299, true) +
                   check(230, 299, false);
        return check(200000, 1, true) + check(3000, 1000, true);
    }),
              "");
}

TEST_F(ResultTest, FailedGrowthLeavesTheArraysAsTheyWere)
{
    int code;
    collected({0}, 0, &code);
    // A full list forces the next add_name to allocate, which gives the armed failure something to
    // hit.
    while (nlist.count < nlist.capacity)
        ASSERT_EQ(add_name("x"), 0);
    auto same = [](const growable &a, const growable &b) {
        return a.data == b.data && a.capacity == b.capacity && a.count == b.count;
    };
    const growable list = nlist, pool = cpool;
    enc_fail_at(1);
    EXPECT_EQ(add_name("y"), -1);
    EXPECT_TRUE(same(nlist, list));
    EXPECT_TRUE(same(cpool, pool));

    enc_fail_at(0);
    // This growth succeeds and leaves free entries in the list, so the next failure can only come
    // from the pool.
    ASSERT_EQ(add_name("y"), 0);
    const growable list2 = nlist, pool2 = cpool;
    std::string big(cpool.capacity - cpool.count + 1, 'p');
    enc_fail_at(1);
    EXPECT_EQ(add_name(big.c_str()), -1);
    EXPECT_TRUE(same(nlist, list2));
    EXPECT_TRUE(same(cpool, pool2));
}

TEST_F(ResultTest, EveryFailedAllocationFailsTheCall)
{
    int code;
    collected({0}, 0, &code);
    // More words than the list holds, so that it must grow.
    std::vector<token> t;
    const std::size_t plain = nlist.capacity + 1;
    for (std::size_t i = 0; i < plain; ++i)
        t.insert(t.end(), {'w', T_SEP});
    const auto gif = wild(d + "/*.gif");
    // The pattern's closing 0 is left out, since it would end the line; the one pushed next ends
    // it instead.
    t.insert(t.end(), gif.begin(), gif.end() - 1);
    t.push_back(0);
    // Fails the first allocation, then the second, and so on, until a run makes fewer than n
    // allocations and therefore completes.
    for (long n = 1;; ++n) {
        const long calls = enc_alloc_calls(), live = enc_live_blocks();
        enc_fail_at(n);
        auto v = collected(t, 0, &code);
        enc_fail_at(0);
        if (enc_alloc_calls() - calls < n) {
            EXPECT_EQ(code, 0);  // nothing was left to fail
            EXPECT_EQ(v.size(), plain + 2);  // and A.GIF, B.GIF
            break;
        }
        EXPECT_TRUE(v.empty()) << n;
        // add_text's buffer, or a growth of either array
        EXPECT_TRUE(code == E_NOMEM || code == E_OVERFLOW) << n << " " << code;
        // A failed call must neither leak a temporary block nor lose one of the arrays.
        EXPECT_EQ(enc_live_blocks(), live) << n;
    }
}

}  // namespace
