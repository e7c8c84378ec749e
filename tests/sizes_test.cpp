// The two tables of sizes and the one growth rule, checked in either build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/sizes.h"

namespace {

// Checks the wanted capacity for a capacity and a step, where 0 stands for a refusal. On the
// platform table 512 + 256 gives 1024, as the double beats the sum of 768, while 300 + 1256 gives
// 1556, as the sum beats 600. Doubling SIZE_MAX / 2 + 1 would wrap to 0, so the plain sum is
// wanted there; SIZE_MAX - 1 plus 2 does not fit at all and is refused.
TEST(Sizes, GrowthRuleOfEachTable)
{
    const struct {
        const sizes::table &t;
        std::size_t capacity, by, want;
    } rows[] = {
        // the 16-bit program's fixed steps
        {sizes::dos_table, 0, 256, 256},
        {sizes::dos_table, 256, 256, 512},
        {sizes::dos_table, 512, 256, 768},
        {sizes::dos_table, 300, 256 + 1000, 1556},
        // this platform's: at least double, at least the step
        {sizes::platform_table, 0, 256, 256},
        {sizes::platform_table, 256, 256, 512},
        {sizes::platform_table, 512, 256, 1024},
        {sizes::platform_table, 300, 256 + 1000, 1556},
        {sizes::platform_table, SIZE_MAX / 2 + 1, 1, SIZE_MAX / 2 + 2},
        // no growth at all
        {sizes::platform_table, 100, 0, 0},
        {sizes::platform_table, SIZE_MAX - 1, 2, 0},
        {sizes::dos_table, 100, 0, 0},
    };
    for (const auto &r : rows) {
        // The rows hold references, so comparing addresses tells which table a row uses.
        SCOPED_TRACE(testing::Message() << (&r.t == &sizes::dos_table ? "16-bit " : "platform ")
                                        << r.capacity << " + " << r.by);
        EXPECT_EQ(sizes::grown(r.capacity, r.by, r.t), r.want);
    }
}

// Each pair of rows straddles a limit counted in bytes: 10922 x 6 is 65532 and fits, 10923 x 6 is
// 65538 and does not.
TEST(Sizes, BlocksOfEachTable)
{
    const struct {
        const sizes::table &t;
        std::size_t n, width;
        bool fits;
    } rows[] = {
        {sizes::dos_table, 65535, 1, true},  {sizes::dos_table, 65536, 1, false},
        {sizes::dos_table, 32767, 2, true},  {sizes::dos_table, 32768, 2, false},  // tokens
        {sizes::dos_table, 16383, 4, true},  {sizes::dos_table, 16384, 4, false},  // far pointers
        {sizes::dos_table, 10922, 6, true},  {sizes::dos_table, 10923, 6, false},  // list entries
        {sizes::platform_table, PTRDIFF_MAX / 8, 8, true},
        {sizes::platform_table, PTRDIFF_MAX / 8 + 1, 8, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(sizes::fits(r.n, r.width, r.t), r.fits) << r.n << " x " << r.width;
    EXPECT_EQ(sizes::dos_table.path_max, 80u);
    EXPECT_EQ(sizes::dos_table.line_max, 256u);
    EXPECT_EQ(sizes::platform_table.path_max, std::size_t{PATH_MAX});
}

long resizes;
bool resize_fails;
// Counts its calls and, when told to fail, returns null with the old block untouched, as realloc
// itself does.
void *counted_resize(void *block, std::size_t bytes)
{
    ++resizes;
    return resize_fails ? nullptr : std::realloc(block, bytes);
}

TEST(Grow, FailedOrRefusedGrowthChangesNothing)
{
    resizes = 0;
    resize_fails = false;
    growable g{32, 0, 0, nullptr, nullptr};
    ASSERT_EQ(grow(g, g.increment, 4, 4, counted_resize), 0);
    EXPECT_EQ(g.capacity, 32u);
    // The last byte of 32 elements of 4 bytes, which must survive the next resize.
    static_cast<unsigned char *>(g.data)[127] = 0x5A;
    ASSERT_EQ(grow(g, g.increment, 4, 4, counted_resize), 0);
    EXPECT_EQ(g.capacity, 64u);
    EXPECT_EQ(static_cast<unsigned char *>(g.data)[127], 0x5A);
    EXPECT_EQ(resizes, 2);

    g.count = 7;
    void *block = g.data;
    resize_fails = true;
    EXPECT_EQ(grow(g, g.increment, 4, 4, counted_resize), -1);
    EXPECT_EQ(resizes, 3);
    EXPECT_EQ(g.data, block);
    EXPECT_EQ(g.capacity, 64u);
    EXPECT_EQ(g.count, 7u);
    resize_fails = false;
    // The resizer works again by now, so the -1 can only come from a refusal of the zero step.
    EXPECT_EQ(grow(g, 0, 4, 4, counted_resize), -1) << "a growth by nothing";
    std::free(g.data);

    // A block already as big as one may be: refused before any resize,
    // with the block (never touched here) as it was.
    int dummy;
    growable full{256, sizes::block_max / 2, 3, &dummy, nullptr};
    EXPECT_EQ(grow(full, full.increment, 2, 2, counted_resize), -1);
    // Still 3, so neither this growth nor the growth by nothing above reached the resizer.
    EXPECT_EQ(resizes, 3);
    EXPECT_EQ(full.data, &dummy);
    EXPECT_EQ(full.capacity, sizes::block_max / 2);
}

}  // namespace
