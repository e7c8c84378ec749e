#include <gtest/gtest.h>

#include <cstring>

#include "enc/enc.h"
#include "tests/support/tokens.h"

namespace {

TEST(Tokens, StringOperations)
{
    const token empty[] = {0};
    EXPECT_EQ(tk_len(empty), 0);
    EXPECT_EQ(tk_bytes(empty), 0);
    EXPECT_EQ(tk_find(empty, 0), empty);
    EXPECT_EQ(tk_find(empty, 'a'), nullptr);

    // A marker and a double-byte character each take two bytes as text.
    const token s[] = {'a', T_STAR, 0x8341, 'b', 0, 'z', 0};
    EXPECT_EQ(tk_len(s), 4);
    EXPECT_EQ(tk_bytes(s), 6);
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
    enc_fail_at(0);
    void *c = enc_malloc(1);
    EXPECT_NE(c, nullptr);
    enc_free(c);
}

TEST(Tokens, BufferGrowsBy256Tokens)
{
    tkbuf_fresh();
    tk_reset();
    EXPECT_EQ(tkbuf.g.increment, 256);
    EXPECT_EQ(tkbuf.g.capacity, 0);
    EXPECT_EQ(tk_data(), nullptr);

    long calls = enc_alloc_calls();
    ASSERT_EQ(tk_put('a'), 0);
    EXPECT_EQ(tkbuf.g.capacity, 256);
    EXPECT_EQ(enc_alloc_calls(), calls + 1);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(tk_put(static_cast<token>('a' + i % 26)), 0);
    EXPECT_EQ(tkbuf.g.capacity, 256);
    EXPECT_EQ(enc_alloc_calls(), calls + 1);

    ASSERT_EQ(tk_put(T_SEP), 0);  // the 257th
    EXPECT_EQ(tkbuf.g.capacity, 512);
    EXPECT_EQ(tkbuf.g.count, 257);
    EXPECT_EQ(enc_alloc_calls(), calls + 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(tk_data()[i], 'a' + i % 26) << "at " << i;
    EXPECT_EQ(tk_data()[256], T_SEP);

    // A reset keeps the block.
    token *block = tk_data();
    tk_reset();
    EXPECT_EQ(tkbuf.g.count, 0);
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

    enc_fail_at(1);
    EXPECT_EQ(tk_put('b'), -1);
    EXPECT_EQ(tkbuf.g.count, 256);
    EXPECT_EQ(tkbuf.g.capacity, 256);
    EXPECT_EQ(tk_data(), block);
    EXPECT_EQ(tk_data()[255], 'a');

    // Memory is back, but a token was dropped: the stage's final put must
    // still fail rather than report an incomplete string as whole.
    EXPECT_EQ(tk_put(0), -1);
    EXPECT_EQ(tkbuf.g.count, 256);

    tk_reset();
    EXPECT_EQ(tk_put('c'), 0);
    EXPECT_EQ(tk_data()[0], 'c');
}

TEST(Tokens, BufferStopsShortOf64K)
{
    tkbuf_fresh();
    tk_reset();
    long calls = enc_alloc_calls();
    int n = 0;
    while (tk_put('a') == 0)
        ++n;
    // 32,512 tokens take 65,024 bytes; another growth would take 65,536.
    EXPECT_EQ(n, 32512);
    EXPECT_EQ(tkbuf.g.capacity, 32512);
    EXPECT_EQ(tkbuf.g.count, 32512);
    EXPECT_EQ(enc_alloc_calls(), calls + 127) << "the refused growth must not reach realloc";
    token *block = tk_data();
    EXPECT_EQ(tk_put('a'), -1);
    EXPECT_EQ(tk_data(), block);
    tk_reset();
}

// The same rule with other element widths, as the result arrays use it.
TEST(Tokens, GrowthLimitByWidth)
{
    struct row {
        unsigned capacity, by, width;
        bool grows;
    };
    const row rows[] = {
        {0, 256, 2, true},         {32256, 256, 2, true}, {32512, 256, 2, false},
        {16320, 32, 4, true},      {16352, 32, 4, false},  // entries of a far pointer
        {65000, 535, 1, true},     {65000, 536, 1, false},  // bytes, grown by 256 plus a length
        {100, 0, 1, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.capacity << " + " << r.by << " x " << r.width);
        growable g{static_cast<std::uint16_t>(r.by), static_cast<std::uint16_t>(r.capacity), 7, nullptr, nullptr};
        if (r.capacity) {
            g.data = enc_malloc(r.capacity * r.width);
            ASSERT_NE(g.data, nullptr);
            std::memset(g.data, 0x5A, r.capacity * r.width);
        }
        void *before = g.data;
        int rc = grow(g, r.by, r.width, r.width);
        EXPECT_EQ(g.count, 7);
        if (r.grows) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(g.capacity, r.capacity + r.by);
            if (r.capacity) {
                EXPECT_EQ(static_cast<unsigned char *>(g.data)[r.capacity * r.width - 1], 0x5A);
            }
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(g.capacity, r.capacity);
            EXPECT_EQ(g.data, before);
        }
        enc_free(g.data);
    }
}

}  // namespace
