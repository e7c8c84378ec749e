#include <gtest/gtest.h>

#include "enc/enc.h"

namespace {

TEST(Tokens, Basics)
{
    const token empty[] = {0};
    EXPECT_EQ(tk_len(empty), 0);
    EXPECT_EQ(tk_bytes(empty), 0);
    EXPECT_EQ(tk_find(empty, 0), empty);
    const token s[] = {'a', T_STAR, 0x8341, 'b', 0};
    EXPECT_EQ(tk_len(s), 4);
    EXPECT_EQ(tk_bytes(s), 6);
    EXPECT_EQ(tk_find(s, 'b'), s + 3);
    EXPECT_EQ(tk_find(s, 'z'), nullptr);
    token *d = tk_dup(s);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tk_show(d), "a T_STAR 0x8341 b");
    enc_free(d);
}

}  // namespace
