/*
 * Checks the zero-terminated token strings and the growing token buffer behind tk_put, using an
 * allocator that can be told to fail. enc_fail_at arms a failure by counting allocation calls from
 * that point, while enc_live_blocks and enc_alloc_calls are compared with readings taken earlier
 * in the same test. The buffer tests share tkbuf, so each starts with tkbuf_fresh and then
 * tk_reset to get an empty buffer with no block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "tests/support/tokens.h"

namespace {

TEST(Tokens, StringOperations)
{
    const token empty[] = {0};
    EXPECT_EQ(tk_len(empty), 0u);
    EXPECT_EQ(tk_bytes(empty), 0u);
    // Searching for 0 finds the terminator itself, so only a nonzero token can give null.
    EXPECT_EQ(tk_find(empty, 0), empty);
    EXPECT_EQ(tk_find(empty, 'a'), nullptr);

    // A marker and a double-byte character each take two bytes as text.
    const token s[] = {'a', T_STAR, 0x8341, 'b', 0, 'z', 0};
    EXPECT_EQ(tk_len(s), 4u);
    // 1 + 2 + 2 + 1 bytes; the terminator is not counted.
    EXPECT_EQ(tk_bytes(s), 6u);
    EXPECT_EQ(tk_find(s, T_STAR), s + 1);
    EXPECT_EQ(tk_find(s, 0), s + 4);
    EXPECT_EQ(tk_find(s, 'z'), nullptr) << "looked past the terminator";

    token *d = tk_dup(s);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tk_show(d), "a T_STAR 0x8341 b");
    EXPECT_EQ(d[4], 0);
    enc_free(d);

    d = tk_dup(empty);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 0);
    enc_free(d);

    long live = enc_live_blocks();
    enc_fail_at(1);
    EXPECT_EQ(tk_dup(s), nullptr);
    EXPECT_EQ(enc_live_blocks(), live);
}

TEST(Tokens, AllocationSeamFailsOnlyTheNamedCall)
{
    long live = enc_live_blocks();
    // The malloc is call 1 and succeeds; the first realloc is call 2 and fails. That leaves a
    // valid, so the retry may pass it again, and b then replaces it as the one extra live block.
    enc_fail_at(2);
    void *a = enc_malloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(enc_realloc(a, 16), nullptr);
    void *b = enc_realloc(a, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(enc_live_blocks(), live + 1);
    enc_free(b);
    EXPECT_EQ(enc_live_blocks(), live);
    enc_fail_at(1);
    // Zero disarms the failure armed just before, so the next malloc succeeds.
    enc_fail_at(0);
    void *c = enc_malloc(1);
    EXPECT_NE(c, nullptr);
    enc_free(c);
}

TEST(Tokens, BufferGrowsBy256Tokens)
{
    tkbuf_fresh();
    tk_reset();
    EXPECT_EQ(tkbuf.g.increment, 256u);
    EXPECT_EQ(tkbuf.g.capacity, 0u);
    EXPECT_EQ(tk_data(), nullptr);

    long calls = enc_alloc_calls();
    ASSERT_EQ(tk_put('a'), 0);
    EXPECT_EQ(tkbuf.g.capacity, 256u);
    EXPECT_EQ(enc_alloc_calls(), calls + 1);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(tk_put(static_cast<token>('a' + i % 26)), 0);
    EXPECT_EQ(tkbuf.g.capacity, 256u);
    EXPECT_EQ(enc_alloc_calls(), calls + 1);

    ASSERT_EQ(tk_put(T_SEP), 0);  // the 257th
    EXPECT_EQ(tkbuf.g.capacity, 512u);
    EXPECT_EQ(tkbuf.g.count, 257u);
    EXPECT_EQ(enc_alloc_calls(), calls + 2);
    // The old contents must survive the move to a larger block.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(tk_data()[i], 'a' + i % 26) << "at " << i;
    EXPECT_EQ(tk_data()[256], T_SEP);

    // A reset keeps the block.
    token *block = tk_data();
    tk_reset();
    EXPECT_EQ(tkbuf.g.count, 0u);
    // 512 tokens exactly fill the kept capacity, so no allocation is due.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(tk_put('x'), 0);
    EXPECT_EQ(tk_data(), block);
    EXPECT_EQ(enc_alloc_calls(), calls + 2);
}

TEST(Tokens, FailedGrowthChangesNothingAndLastsUntilReset)
{
    tkbuf_fresh();
    tk_reset();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(tk_put('a'), 0);
    token *block = tk_data();

    // The buffer is exactly full, so the next put has to allocate and meets the failure.
    enc_fail_at(1);
    EXPECT_EQ(tk_put('b'), -1);
    EXPECT_EQ(tkbuf.g.count, 256u);
    EXPECT_EQ(tkbuf.g.capacity, 256u);
    EXPECT_EQ(tk_data(), block);
    EXPECT_EQ(tk_data()[255], 'a');

    // Memory is back, but a token was dropped: the stage's final put must
    // still fail rather than report an incomplete string as whole.
    EXPECT_EQ(tk_put(0), -1);
    EXPECT_EQ(tkbuf.g.count, 256u);

    tk_reset();
    EXPECT_EQ(tk_put('c'), 0);
    EXPECT_EQ(tk_data()[0], 'c');
}

TEST(Tokens, BufferGrowsAsFarAsItsBlockAllows)
{
    tkbuf_fresh();
    tk_reset();
    long calls = enc_alloc_calls();
    if (sizes::dos_limits) {
        std::size_t n = 0;
        while (tk_put('a') == 0)
            ++n;
        // 32,512 tokens take 65,024 bytes; another growth would take 65,536.
        EXPECT_EQ(n, 32512u);
        EXPECT_EQ(tkbuf.g.capacity, 32512u);
        EXPECT_EQ(tkbuf.g.count, 32512u);
        // 127 growths of 256 tokens give the 32,512.
        EXPECT_EQ(enc_alloc_calls(), calls + 127) << "the refused growth must not reach realloc";
        token *block = tk_data();
        EXPECT_EQ(tk_put('a'), -1);
        EXPECT_EQ(tk_data(), block);
    } else {
        // A million tokens in a block that doubled twelve times.
        for (std::size_t i = 0; i < 1000000; ++i)
            ASSERT_EQ(tk_put(static_cast<token>('a' + i % 26)), 0) << i;
        EXPECT_EQ(tkbuf.g.capacity, 256u << 12);
        // One call for the first 256 tokens, then twelve doublings to 1,048,576.
        EXPECT_EQ(enc_alloc_calls(), calls + 13);
        EXPECT_EQ(tk_data()[999999], 'a' + 999999 % 26);
    }
    // Clears the failed state that the limited branch leaves in the shared buffer.
    tk_reset();
}

}  // namespace
