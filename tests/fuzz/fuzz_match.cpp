// match_wild against the step-by-step references of the matching tests, over
// compiled patterns and names made from the input, under each character rule
// (the first byte picks Shift-JIS, UTF-8 with ASCII folding, or UTF-8 with
// the C library's folding): the same answer always, and neither string
// changed. Patterns hold at most four stars and names at most 32 bytes, so
// that the references, exponential in the stars, stay quick.
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "platform/charset.h"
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

// Under UTF-8: a character, mostly a whole one of one to four bytes that has
// a partner of the other case, sometimes bytes that make none (a stray
// continuation, a Latin-1 byte, a sequence cut short, overlong or a
// surrogate), sometimes any byte but 0.
std::string pick_utf8(FuzzedDataProvider &in)
{
    static const char *const common[] = {
        "a", "A", "k", "K", ".", "[", "\xC3\xA9", "\xC3\x89", "\xD1\x84", "\xD0\xA4", "\xCF\x82", "\xCE\xA3",
        "\xC3\x9F", "\xE1\xBA\x9E", "\xE3\x81\x82", "\xE3\x81\x81", "\xE2\x84\xAA", "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF", "\x80", "\xBF", "\xC3", "\xE3\x81", "\xF6", "\xC0\xAF", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\xFF",
    };
    std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    if (b < 0xE0)
        return common[b % (sizeof common / sizeof common[0])];
    return std::string(1, static_cast<char>(b == 0xE0 ? 'a' : in.ConsumeIntegralInRange<int>(1, 255)));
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

// Puts a character into the pattern: under UTF-8 as byte tokens, now and
// then a token of any kind.
void add_char(FuzzedDataProvider &in, std::vector<token> &p, bool utf8, bool marker)
{
    if (!utf8 || in.ConsumeIntegralInRange(0, 15) == 0) {
        p.push_back(pick_char(in, marker));
        return;
    }
    for (unsigned char c : pick_utf8(in))
        p.push_back(c);
}

// A compiled set: T_SET or T_NSET, the count of item tokens, the items
// (members, ranges, classes); now and then with a count that does not fit
// its items.
void add_set(FuzzedDataProvider &in, std::vector<token> &p, bool utf8)
{
    p.push_back(in.ConsumeBool() ? T_NSET : T_SET);
    std::size_t count_at = p.size();
    p.push_back(0);
    int items = in.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < items; ++i) {
        int kind = in.ConsumeIntegralInRange(0, 7);
        if (kind == 0) {
            // a class, now and then with a number that names none
            p.push_back(T_CLASS);
            p.push_back(in.ConsumeIntegralInRange<token>(1, 14));
        } else if (kind < 3) {
            p.push_back(T_RANGE);
            add_char(in, p, utf8, false);
            add_char(in, p, utf8, false);
        } else
            add_char(in, p, utf8, false);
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
    static const bool started = charset::start("C.UTF-8") != nullptr;
    (void)started;
    FuzzedDataProvider in(data, size);
    int rule = in.ConsumeIntegralInRange(0, 2);
    bool utf8 = rule != 0;
    charset::use(utf8 ? charset::utf8 : charset::sjis, rule == 2);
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
            add_set(in, p, utf8);
            break;
        case 4:
            add_char(in, p, utf8, true);
            break;
        default:
            add_char(in, p, utf8, false);
        }
    }
    p.push_back(0);
    std::string name;
    while (name.size() < max_name && in.remaining_bytes() > 0)
        name += utf8 ? pick_utf8(in) : std::string(1, static_cast<char>(pick_byte(in)));
    if (name.size() > max_name)
        name.resize(max_name);

    const std::vector<token> p_copy = p;
    const std::string name_copy = name;
    int got = match_wild(p.data(), name.c_str());
    int want = utf8 ? match_wild_ref_utf8(p.data(), name.c_str()) : match_wild_ref(p.data(), name.c_str());
    if (got != want) {
        std::fprintf(stderr, "rule %d\npattern %s\nname %s\nmatch_wild %d, reference %d\n", rule,
                     tk_show(p.data()).c_str(), name.c_str(), got, want);
        std::abort();
    }
    FUZZ_CHECK(p == p_copy && name == name_copy);
    return 0;
}
