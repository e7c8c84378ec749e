// The memory the look-ahead counts on: what the kernel says is available
// (free pages and the cache it would drop), read from its meminfo text.
#include <gtest/gtest.h>

#include <string>

#include "platform/memfree.h"

namespace {

TEST(MemoryAvailable, TheAvailableLineNotTheFreeOne)
{
    const std::string head = "MemTotal:       24680148 kB\nMemFree:          102400 kB\n";
    const struct {
        std::string text;
        std::uint64_t bytes;
    } cases[] = {
        // A cache that fills memory: little free, much available.
        {head + "MemAvailable:   8388608 kB\nBuffers:          1024 kB\n", 8388608ull << 10},
        {head + "MemAvailable:   8388608 kB", 8388608ull << 10},  // the last line, no newline
        {"MemAvailable: 1 kB\n", 1024},
        {"MemAvailable:0 kB\n", 0},
        // Kernels before 3.14 have no such line; a line that only begins so is another.
        {head + "Buffers:          1024 kB\n", 0},
        {head + "XMemAvailable:   8388608 kB\n", 0},
        {"MemAvailable:   \n", 0},
        {"MemAvailable:   12x kB\n", 0},
        {"MemAvailable:   12 MB\n", 0},
        {"MemAvailable:   999999999999999 kB\n", 0},  // past any memory
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(meminfo_available(c.text), c.bytes) << c.text;
}

}  // namespace
