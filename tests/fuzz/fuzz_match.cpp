// match_wild against the step-by-step reference of the matching tests, over
// compiled patterns and names made from the input: the same answer always,
// and neither string changed. Patterns hold at most four stars and names at
// most 32 bytes, so that the reference, exponential in the stars, stays
// quick.
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/match_ref.h"

namespace {

constexpr int max_stars = 4;
constexpr std::size_t max_name = 32;
constexpr std::size_t max_pattern = 24;  // terms

// A character for a pattern or a name: mostly letters of either case, full
// stops and Shift-JIS lead bytes, sometimes any byte but 0.
std::uint8_t pick_byte(FuzzedDataProvider &in)
{
    static const char common[] = "aAbBzZ._-[]^*?\x81\x83\x9f\xe0\xfc\x41\x5c\x7f\x80\xa0\xff";
    std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    if (b & 0x80)
        return static_cast<std::uint8_t>(common[b % (sizeof common - 1)]);
    return b ? b : 'a';
}

// A token that is neither 0 nor, with marker false, a marker: a byte, or a
// double-byte character. A marker is never one that heads a set or stands
// for a star, which only the pattern's own terms add.
token pick_char(FuzzedDataProvider &in, bool marker)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: {
        token t = in.ConsumeIntegral<token>();
        if (t == 0 || (is_marker(t) && (!marker || t == T_STAR || t == T_SET || t == T_NSET || t == T_RANGE)))
            t = 0x8341;
        return t;
    }
    case 1:
        return static_cast<token>(pick_byte(in) << 8 | pick_byte(in));
    default:
        return pick_byte(in);
    }
}

// A compiled set: T_SET or T_NSET, the count of item tokens, the items; now
// and then with a count that does not fit its items.
void add_set(FuzzedDataProvider &in, std::vector<token> &p)
{
    p.push_back(in.ConsumeBool() ? T_NSET : T_SET);
    std::size_t count_at = p.size();
    p.push_back(0);
    int items = in.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < items; ++i) {
        if (in.ConsumeIntegralInRange(0, 3) == 0) {
            p.push_back(T_RANGE);
            p.push_back(pick_char(in, false));
            p.push_back(pick_char(in, false));
        } else
            p.push_back(pick_char(in, false));
    }
    token count = static_cast<token>(p.size() - count_at - 1);
    // A count is never 0, which would end the pattern in the set's place.
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        count = in.ConsumeIntegralInRange<token>(1, 12);
    p[count_at] = count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<token> p;
    int stars = 0;
    std::size_t terms = in.ConsumeIntegralInRange<std::size_t>(0, max_pattern);
    for (std::size_t i = 0; i < terms && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
            if (stars < max_stars) {
                p.push_back(T_STAR);
                ++stars;
            }
            break;
        case 2:
            p.push_back(T_QMARK);
            break;
        case 3:
            add_set(in, p);
            break;
        case 4:
            p.push_back(pick_char(in, true));
            break;
        default:
            p.push_back(pick_char(in, false));
        }
    }
    p.push_back(0);
    std::string name;
    while (name.size() < max_name && in.remaining_bytes() > 0)
        name += static_cast<char>(pick_byte(in));

    const std::vector<token> p_copy = p;
    const std::string name_copy = name;
    int got = match_wild(p.data(), name.c_str());
    int want = match_wild_ref(p.data(), name.c_str());
    if (got != want) {
        std::fprintf(stderr, "pattern %s\nname %s\nmatch_wild %d, reference %d\n", tk_show(p.data()).c_str(),
                     name.c_str(), got, want);
        std::abort();
    }
    FUZZ_CHECK(p == p_copy && name == name_copy);
    return 0;
}
