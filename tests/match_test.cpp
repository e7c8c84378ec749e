#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "platform/charset.h"
#include "tests/support/match_ref.h"
#include "tests/support/rule.h"
#include "tests/support/tokens.h"

namespace {

using tokens = std::vector<token>;

// A compiled pattern from a short text form: * and ? are T_STAR and T_QMARK,
// [...] a set ([^...] negated, a-b a range, ] first a member), @hhhh the
// token with that hex value, \c the plain character c, any other byte itself.
tokens pat(std::string_view text)
{
    tokens out;
    std::size_t i = 0;
    auto one = [&]() -> token {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '@') {
            token t = static_cast<token>(std::stoul(std::string(text.substr(i + 1, 4)), nullptr, 16));
            i += 5;
            return t;
        }
        return static_cast<unsigned char>(text[i++]);
    };
    while (i < text.size()) {
        if (text[i] == '*') {
            out.push_back(T_STAR);
            ++i;
        } else if (text[i] == '?') {
            out.push_back(T_QMARK);
            ++i;
        } else if (text[i] == '[') {
            ++i;
            out.push_back(T_SET);
            if (text[i] == '^') {
                out.back() = T_NSET;
                ++i;
            }
            std::size_t count = out.size();
            out.push_back(0);
            bool first = true;
            while (first || text[i] != ']') {
                first = false;
                token lo = one();
                if (text[i] == '-' && text[i + 1] != ']') {
                    ++i;
                    out.insert(out.end(), {T_RANGE, lo, one()});
                } else {
                    out.push_back(lo);
                }
            }
            ++i;
            out[count] = static_cast<token>(out.size() - count - 1);
        } else {
            out.push_back(one());
        }
    }
    out.push_back(0);
    return out;
}

std::string show(const tokens &p) { return tk_show(p.data()); }

// The tests of MatchWild and LowerName hold under the Shift-JIS rule.
class MatchWild : public testing::Test {
    rule_in_force sjis_{charset::sjis};
};

struct match_case {
    const char *pattern;
    const char *name;
    int want;
};

TEST_F(MatchWild, Cases)
{
    const match_case cases[] = {
        {"*.gif", "a.gif", 1},
        {"*.GIF", "a.gif", 1},
        {"a?c", "ABC", 1},
        {"[a-c]*", "b1", 1},
        {"[^.]*", ".x", 0},
        {"?.txt", "\x83" "A.txt", 1},
        {"??.txt", "\x83" "A.txt", 0},
        {"*a", "\x82" "a", 0},
        {"[A-z]", "_", 0},
        {"ab*", "ab", 1},
        {"a[^x]", "a", 0},
        // empty pattern and name, stars alone and in runs
        {"", "", 1},
        {"", "a", 0},
        {"a", "", 0},
        {"*", "", 1},
        {"**", "", 1},
        {"*?*", "", 0},
        {"a**b", "ab", 1},
        {"a*", "a\x83", 1},
        // a question mark takes a whole character, a lead byte at the end alone
        {"?", "\x83\x41", 1},
        {"??", "\x83\x41", 0},
        {"?", "\x83", 1},
        {"a?", "a\x83", 1},
        {"?a", "\x83\x61", 0},
        // a set and a literal take one byte, a lead byte too
        {"[\x83]A", "\x83\x41", 1},
        {"[\x83]?", "\x83\x41", 1},
        {"[^a]", "\x83\x41", 0},
        {"\x83x", "\x83X", 1},
        // a star never begins at a trail byte
        {"*x", "\x83x", 0},
        {"*x", "\x83xx", 1},
        {"*?x", "\x83x", 0},
        {"*\\\\", "\x83\\", 0},
        {"*\\\\", "\x83\\\\", 1},
        // bytes from 0x80 up are not folded
        {"\xB1", "\xB1", 1},
        {"\xC1", "\xE1", 0},
        {"[\xA0-\xDF]", "\xB1", 1},
        {"[\xA0-\xDF]", "a", 0},
        // letters only fold, bounds included
        {"[a-z]", "Q", 1},
        {"[A-Z]", "q", 1},
        {"[abc]", "B", 1},
        {"[Z-a]", "Z", 0},
        {"[Z-a]", "_", 0},
        {"[Z-a]", "a", 0},
        {"[^]]", "]", 0},
        {"[^]]", "a", 1},
        {"a\\*", "a*", 1},
        {"a\\*", "ab", 0},
        // a double-byte token is its two bytes, the trail byte exactly
        {"@8341*", "\x83\x41z", 1},
        {"*@8341", "a\x83\x41", 1},
        {"@8341", "\x83\x61", 0},
        {"@8341", "\x83", 0},
        {"[@8341]", "\x83", 0},
        // a marker out of place stands for no character
        {"a@EBA1", "a\xEB", 0},
    };
    for (const auto &c : cases) {
        tokens p = pat(c.pattern);
        EXPECT_EQ(match_wild(p.data(), c.name), c.want) << show(p) << " against \"" << c.name << '"';
        EXPECT_EQ(match_wild_ref(p.data(), c.name), c.want) << "reference: " << show(p) << " against " << testing::PrintToString(std::string(c.name));
    }
}

TEST_F(MatchWild, LeavesBothStrings)
{
    tokens p = pat("*[a-c]?.GIF");
    tokens before = p;
    char name[] = "xB\x83\x41.gif";
    EXPECT_EQ(match_wild(p.data(), name), 1);
    EXPECT_EQ(p, before);
    EXPECT_STREQ(name, "xB\x83\x41.gif");
}

TEST_F(MatchWild, CountRunningPastTheEnd)
{
    // A set whose count claims more items than the pattern holds ends there.
    const token p[] = {T_SET, 9, 'a', 0, 'x', 0};
    EXPECT_EQ(match_wild(p, "a"), 1);
    EXPECT_EQ(match_wild(p, "ax"), 0);
    const token r[] = {T_STAR, T_NSET, 9, T_RANGE, 'a', 0};
    EXPECT_EQ(match_wild(r, "b"), 1);
    EXPECT_EQ(match_wild_ref(r, "b"), 1);
}

// Patterns that take exponential time when each star tries every place in
// turn must answer at once.
TEST_F(MatchWild, ManyStars)
{
    std::string as(200, 'a');
    std::string stars_a;
    for (int i = 0; i < 20; ++i)
        stars_a += "*a";
    std::string stars_q;
    for (int i = 0; i < 20; ++i)
        stars_q += "*?";
    std::string dbcs;
    for (int i = 0; i < 100; ++i)
        dbcs += "\x83" "a";
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "*a";
    const struct {
        std::string pattern, name;
        int want;
    } cases[] = {
        {stars_a + "*b", as, 0},
        {stars_a + "*b", as + "b", 1},
        {stars_q + "*b", as, 0},
        {stars_a + "*b", dbcs + as, 0},
        {stars_q + "*b", dbcs + as, 0},
        {stars_q + "*b", dbcs + as + "b", 1},
        {stars_a + "*", dbcs, 0},
        {stars_a + "*", dbcs + "aa" + as.substr(0, 18), 1},
        {many + "b", std::string(255, 'a'), 0},
        {many, std::string(255, 'a'), 1},
        {many, std::string(149, 'a'), 0},
    };
    for (const auto &c : cases) {
        tokens p = pat(c.pattern);
        EXPECT_EQ(match_wild(p.data(), c.name.c_str()), c.want) << show(p);
    }
}

// The result is that of the step-by-step matcher on random patterns and
// names built from bytes where folding and double-byte rules meet: letters of
// both cases, lead bytes, trail bytes that are letters or the backslash,
// bytes from 0x80 up that are no lead bytes.
class Random {
public:
    explicit Random(unsigned seed) : gen_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

    // Whether bytes that begin double-byte characters are left out.
    bool single = false;

    unsigned char byte()
    {
        static const unsigned char pool[] = {'a', 'A', 'b', 'B', 'z', 'Z', '.', '_', '[', 0x5C, 0x40,
                                             0x7F, 0x80, 0x81, 0x83, 0x9F, 0xA0, 0xB1, 0xDF, 0xE0, 0xFC, 0xFD};
        unsigned char c;
        do
            c = pool[below(sizeof pool)];
        while (single && charset::is_lead(c));
        return c;
    }

    token dbcs_token() { return static_cast<token>((below(2) ? 0x83 : 0xE0) << 8 | (below(2) ? 'a' : 0x5C)); }

    // A pattern of up to `terms` terms with at most `stars` stars.
    tokens pattern(int terms, int stars)
    {
        tokens p;
        for (int n = below(terms + 1); n > 0; --n) {
            switch (below(9)) {
            case 0:
                if (stars-- > 0) {
                    p.push_back(T_STAR);
                    break;
                }
                [[fallthrough]];
            case 1:
                p.push_back(T_QMARK);
                break;
            case 2: {
                p.push_back(below(2) ? T_SET : T_NSET);
                std::size_t count = p.size();
                p.push_back(0);
                for (int k = 1 + below(3); k > 0; --k) {
                    if (below(8) == 0)
                        p.insert(p.end(), {T_CLASS, static_cast<token>(1 + below(12))});
                    else if (below(2))
                        p.insert(p.end(), {T_RANGE, byte(), byte()});
                    else
                        p.push_back(below(8) ? byte() : dbcs_token());
                }
                p[count] = static_cast<token>(p.size() - count - 1);
                break;
            }
            case 3:
                if (!single) {
                    p.push_back(dbcs_token());
                    break;
                }
                [[fallthrough]];
            default:
                p.push_back(byte());
            }
        }
        p.push_back(0);
        return p;
    }

    // A name that the pattern is likely to match, sometimes with one byte
    // changed, one dropped or one added.
    std::string name_for(const tokens &p)
    {
        std::string s;
        for (std::size_t i = 0; p[i] != 0; ++i) {
            token t = p[i];
            if (t == T_STAR) {
                for (int n = below(4); n > 0; --n)
                    s += static_cast<char>(byte());
            } else if (t == T_QMARK || t == T_SET || t == T_NSET) {
                s += static_cast<char>(byte());
                if (t != T_QMARK)
                    i += 1 + p[i + 1];
            } else if (t >= 256) {
                s += static_cast<char>(t >> 8);
                s += static_cast<char>(t & 0xFF);
            } else {
                char c = static_cast<char>(t);
                if (c >= 'a' && c <= 'z' && below(2))
                    c = static_cast<char>(c - 'a' + 'A');
                s += c;
            }
        }
        switch (below(6)) {
        case 0:
            if (!s.empty())
                s[below(static_cast<int>(s.size()))] = static_cast<char>(byte());
            break;
        case 1:
            if (!s.empty())
                s.erase(below(static_cast<int>(s.size())), 1);
            break;
        case 2:
            s.insert(below(static_cast<int>(s.size()) + 1), 1, static_cast<char>(byte()));
            break;
        }
        return s;
    }

    std::string name(int max)
    {
        std::string s;
        for (int n = below(max + 1); n > 0; --n)
            s += static_cast<char>(byte());
        return s;
    }

private:
    std::mt19937 gen_;
};

void compare(Random &rnd, int rounds, int terms, int stars, int noise, int *hits)
{
    for (int i = 0; i < rounds; ++i) {
        tokens p = rnd.pattern(terms, stars);
        std::string s = rnd.below(4) ? rnd.name_for(p) : rnd.name(noise);
        if (rnd.below(8) == 0)
            s = rnd.name(noise) + s;
        int want = match_wild_ref(p.data(), s.c_str());
        *hits += want;
        ASSERT_EQ(match_wild(p.data(), s.c_str()), want) << show(p) << " against " << testing::PrintToString(s);
    }
}

TEST_F(MatchWild, AgreesWithStepByStep)
{
    Random rnd(20240611);
    int hits = 0;
    compare(rnd, 200000, 8, 4, 10, &hits);
    EXPECT_GT(hits, 20000);  // the names are not all misses

    // Long names, so that the offsets of one name fill more than one word.
    hits = 0;
    compare(rnd, 3000, 40, 3, 150, &hits);
    EXPECT_GT(hits, 300);

    // Names without double-byte characters, which take a shorter way.
    rnd.single = true;
    hits = 0;
    compare(rnd, 100000, 8, 4, 10, &hits);
    EXPECT_GT(hits, 10000);
    hits = 0;
    compare(rnd, 3000, 40, 3, 150, &hits);
    EXPECT_GT(hits, 300);
}

TEST_F(MatchWild, NameLongerThanTheOffsetSets)
{
    std::string big(5000, 'a');
    big += "\x83" "b.gif";
    for (const char *text : {"*b.GIF", "*a?.gif", "a*a*?b*", "*\x83*", "*c*"}) {
        tokens p = pat(text);
        EXPECT_EQ(match_wild(p.data(), big.c_str()), match_wild_ref(p.data(), big.c_str())) << text;
    }
}

TEST(LowerName, Cases)
{
    rule_in_force sjis(charset::sjis);
    const struct {
        const char *in, *out;
    } cases[] = {
        {"ABC.GIF", "abc.gif"},
        {"\x83\x41Z", "\x83\x41z"},        // a trail byte in A-Z stays
        {"\x81\x41\x42", "\x81\x41" "b"},
        {"A\x83", "a\x83"},                // a lead byte at the end
        {"\xC1\xB1X", "\xC1\xB1x"},        // 0x80 and up stay
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(lower_name(buf.data()), buf.data());
        EXPECT_EQ(buf, c.out) << c.in;
    }
}

}  // namespace

namespace {

// A pattern component as the expander compiles it from text (see tk_text),
// so that the sets' multi-byte members go through compile_wild too.
tokens compiled(const std::string &text)
{
    sink_reset();
    EXPECT_EQ(compile_wild(tk_text(text).data(), sink_record), E_OK) << text;
    return sunk;
}

// UTF-8 names against the patterns a user types, in a UTF-8 locale and in C.
TEST(MatchUtf8, NamesAsAUserTypesThem)
{
    const struct {
        const char *pattern, *name;
        int in_utf8, in_c;
    } rows[] = {
        // a star takes whole characters, whichever byte ends the last one
        {"*.jpg", "あ.jpg", 1, 1},
        {"*.jpg", "ねこ.jpg", 1, 1},
        {"*.jpg", "さくら.JPG", 1, 1},
        {"*.jpg", "漢字.jpg", 1, 1},
        {"*.jpg", "CAFÉ.jpg", 1, 1},
        {"*.jpg", "Fuß.jpg", 1, 1},
        {"*.jpg", "Poznań.jpg", 1, 1},
        {"*.jpg", "Россия.jpg", 1, 1},
        {"*.jpg", "😀.jpg", 1, 1},
        {"*.csv", "\xF6.csv", 1, 1},         // a Latin-1 byte
        {"*.jpg", "\x81.jpg", 1, 1},         // a stray continuation byte
        {"*\xA9", "é", 0, 0},                // never the end of a character alone
        {"\xC3*", "é", 0, 0},                // nor its start
        // a question mark takes one character, a byte of its own included
        {"?.jpg", "あ.jpg", 1, 1},
        {"?.jpg", "é.jpg", 1, 1},
        {"?.jpg", "😀.jpg", 1, 1},
        {"?.jpg", "\xF6.jpg", 1, 1},
        {"?.jpg", "ねこ.jpg", 0, 0},
        {"??.jpg", "ねこ.jpg", 1, 1},
        {"??.jpg", "あ.jpg", 0, 0},
        {"??.jpg", "\xE3\x81.jpg", 1, 1},    // a sequence cut short is two bytes
        {"?", "\xED\xA0\x80", 0, 0},         // a surrogate is three
        {"???", "\xED\xA0\x80", 1, 1},
        {"?", "\xF0\x9F\x98", 0, 0},
        // sets of multi-byte members and ranges, by code point
        {"[ぁあ].jpg", "あ.jpg", 1, 1},
        {"[ぁあ].jpg", "ぃ.jpg", 0, 0},
        {"[ぁ-ん]*.jpg", "ねこ.jpg", 1, 1},
        {"[ぁ-ん]*", "カナ", 0, 0},
        {"[ア-ン]*", "カナ", 1, 1},
        {"[éè]*", "été", 1, 1},
        {"[éè]*", "Été", 1, 0},
        {"[a-zé]?", "éa", 1, 1},
        {"[\xA9]", "é", 0, 0},
        {"[\x80-\xBF]", "\x85", 1, 1},       // bytes of their own as bounds
        {"[\x80-\xBF]", "é", 0, 0},
        {"['é'-ë]", "ê", 1, 1},              // a quoted bound
        {"[а-я]*", "Москва", 1, 0},
        {"[😀-😂]", "😁", 1, 1},
        // negated sets take one character too
        {"[^a-z]*.jpg", "あ.jpg", 1, 1},
        {"[^あ].jpg", "あ.jpg", 0, 0},
        {"[^あ].jpg", "い.jpg", 1, 1},
        {"[^éè]*", "été", 0, 0},
        {"[^éè]*", "Été", 0, 1},
        {"[^\x80]", "é", 1, 1},
        {"[^é]", "\xC3", 1, 1},
        // case across scripts, in a UTF-8 locale only
        {"café.jpg", "CAFÉ.jpg", 1, 0},
        {"CAFÉ.JPG", "café.jpg", 1, 0},
        {"москва*", "Москва.jpg", 1, 0},
        {"*ф", "ФФ", 1, 0},
        {"été", "Été", 1, 0},
        {"fuß.jpg", "FUß.JPG", 1, 1},
        {"σ*", "Σ", 1, 0},
        {"k", "\xE2\x84\xAA", 0, 0},         // the Kelvin sign is no k
        {"\xC3\x89", "\xC3\xA9", 1, 0},
        {"\xC9", "\xE9", 0, 0},              // Latin-1 bytes do not fold
    };
    for (const char *locale : {"C.UTF-8", "C"}) {
        charset::start(locale);
        bool utf8_locale = std::string(locale) == "C.UTF-8";
        for (const auto &r : rows) {
            tokens p = compiled(r.pattern);
            int want = utf8_locale ? r.in_utf8 : r.in_c;
            std::string where = std::string(locale) + ": " + r.pattern + " against " + r.name;
            EXPECT_EQ(match_wild(p.data(), r.name), want) << where;
            EXPECT_EQ(match_wild_ref_utf8(p.data(), r.name), want) << "reference, " << where;
        }
    }
    charset::start("C");
}

// Classes inside sets test the character as it stands, in a UTF-8 locale as
// the C library classes it and otherwise for ASCII only; the set's other
// members still match either case.
TEST(MatchClasses, AsTheLocaleClassesThem)
{
    const struct {
        const char *pattern, *name;
        int in_utf8, in_c;
    } rows[] = {
        {"[[:alpha:]]", "a", 1, 1},
        {"[[:alpha:]]", "Z", 1, 1},
        {"[[:alpha:]]", "1", 0, 0},
        {"[[:alpha:]]", "é", 1, 0},
        {"[[:alpha:]]", "ж", 1, 0},
        {"[[:alpha:]]", "\xE9", 0, 0},            // a Latin-1 byte is in no class
        {"[^[:alpha:]]", "\xE9", 1, 1},
        {"[[:digit:]]*.jpg", "2024.jpg", 1, 1},
        {"[[:digit:]]*.jpg", "IMG.jpg", 0, 0},
        {"[[:digit:]]", "\xD9\xA3", 0, 0},        // digits are 0 to 9 only
        {"[[:alnum:]]*", "x1", 1, 1},
        {"[[:alnum:]]", "_", 0, 0},
        {"[[:xdigit:]][[:xdigit:]]", "fF", 1, 1},
        {"[[:xdigit:]]", "g", 0, 0},
        // upper and lower are not folded; the other members are
        {"[[:upper:]]*", "Apple", 1, 1},
        {"[[:upper:]]*", "apple", 0, 0},
        {"[[:upper:]]*", "Été", 1, 0},
        {"[[:upper:]]*", "été", 0, 0},
        {"[[:upper:]]", "\xE2\x84\xAA", 1, 0},    // the Kelvin sign
        {"[[:lower:]]*", "apple", 1, 1},
        {"[[:lower:]]*", "Apple", 0, 0},
        {"[[:lower:]]*", "été", 1, 0},
        {"[^[:upper:]]*", "apple", 1, 1},
        {"[^[:upper:]]*", "Apple", 0, 0},
        {"[A[:lower:]]", "a", 1, 1},
        {"[a[:upper:]]", "A", 1, 1},
        {"[é[:digit:]]", "É", 1, 0},
        {"[a[:digit:]]", "A", 1, 1},
        {"[a[:digit:]]", "5", 1, 1},
        {"[a[:digit:]]", "b", 0, 0},
        {"[b-d[:digit:]]", "C", 1, 1},
        // blanks, spaces and controls
        {"[[:space:]]", " ", 1, 1},
        {"[[:space:]]", "\t", 1, 1},
        {"[[:space:]]", "\n", 1, 1},
        {"[[:space:]]", "\v", 1, 1},
        {"[[:space:]]", "\xE2\x80\x83", 1, 0},    // an em space
        {"[[:space:]]", "_", 0, 0},
        {"[^[:space:]]*", " x", 0, 0},
        {"[[:blank:]]", "\t", 1, 1},
        {"[[:blank:]]", "\n", 0, 0},
        {"[[:cntrl:]]", "\x01", 1, 1},
        {"[[:cntrl:]]", "\x7F", 1, 1},
        {"[[:cntrl:]]", "\xC2\x85", 1, 0},        // NEL, a C1 control
        {"[[:cntrl:]]", " ", 0, 0},
        // punctuation, graph and print
        {"[[:punct:]]", "!", 1, 1},
        {"[[:punct:]]", "_", 1, 1},
        {"[[:punct:]]", "~", 1, 1},
        {"[[:punct:]]", "a", 0, 0},
        {"[[:punct:]]", "«", 1, 0},
        {"[[:graph:]]", "a", 1, 1},
        {"[[:graph:]]", " ", 0, 0},
        {"[[:graph:]]", "é", 1, 0},
        {"[[:print:]]", " ", 1, 1},
        {"[[:print:]]", "\x01", 0, 0},
        {"[[:print:]]", "é", 1, 0},
        // several classes, a class beside ranges and stars
        {"[[:alpha:][:digit:]][[:digit:]]*", "a1x", 1, 1},
        {"[[:upper:][:digit:]]*", "9lives", 1, 1},
        {"*[[:digit:]][[:digit:]].jpg", "IMG_0012.jpg", 1, 1},
        {"*[![:alpha:]]", "ab!", 1, 1},           // '!' is a member, not a negation
        {"[[:alpha:]-z]", "-", 1, 1},
        {"[[:alpha]", ":", 1, 1},                 // no class: '[', ':' and letters
    };
    for (const char *locale : {"C.UTF-8", "C"}) {
        charset::start(locale);
        bool utf8_locale = std::string(locale) == "C.UTF-8";
        for (const auto &r : rows) {
            tokens p = compiled(r.pattern);
            int want = utf8_locale ? r.in_utf8 : r.in_c;
            std::string where = std::string(locale) + ": " + r.pattern + " against " + testing::PrintToString(std::string(r.name));
            EXPECT_EQ(match_wild(p.data(), r.name), want) << where;
            EXPECT_EQ(match_wild_ref_utf8(p.data(), r.name), want) << "reference, " << where;
        }
    }
    charset::start("C");

    // Under Shift-JIS a set takes one byte, a lead byte too, and classes
    // hold ASCII characters only.
    rule_in_force sjis(charset::sjis);
    const struct {
        const char *pattern, *name;
        int want;
    } sjis_rows[] = {
        {"[[:alpha:]]", "a", 1},
        {"[[:upper:]]", "a", 0},
        {"[[:upper:]a]", "A", 1},
        {"[[:alpha:]]?", "\x83\x41", 0},
        {"[^[:alpha:]]?", "\x83\x41", 1},
        {"[[:print:]]", "\xB1", 0},
        {"[[:punct:]]*", "\x5C\x83\x5C", 1},
    };
    for (const auto &r : sjis_rows) {
        tokens p = compiled(r.pattern);
        EXPECT_EQ(match_wild(p.data(), r.name), r.want) << r.pattern;
        EXPECT_EQ(match_wild_ref(p.data(), r.name), r.want) << "reference: " << r.pattern;
    }
}

// The step-by-step comparison under UTF-8: characters where the decoding and
// folding rules meet (pairs of cases, two- to four-byte ones, bytes of their
// own, cut-short and ill-formed sequences).
class Utf8Random {
public:
    explicit Utf8Random(unsigned seed) : gen_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

    // Whether only ASCII characters are taken.
    bool ascii = false;

    // A group of characters that fold together, and one of its characters.
    int group() { return below(ascii ? 6 : static_cast<int>(groups.size())); }
    std::string of(int g)
    {
        const auto &members = groups[static_cast<std::size_t>(g)];
        return members[static_cast<std::size_t>(below(static_cast<int>(members.size())))];
    }
    std::string character() { return of(group()); }

    // A random pattern of up to `terms` terms and at most `stars` stars, and
    // a name it is likely to match, now and then changed by a byte.
    std::pair<tokens, std::string> pair(int terms, int stars)
    {
        tokens p;
        std::string s;
        auto put = [&p](const std::string &c) {
            for (unsigned char b : c)
                p.push_back(b);
        };
        for (int n = below(terms + 1); n > 0; --n) {
            switch (below(8)) {
            case 0:
                if (stars-- > 0) {
                    p.push_back(T_STAR);
                    for (int k = below(4); k > 0; --k)
                        s += character();
                    break;
                }
                [[fallthrough]];
            case 1:
                p.push_back(T_QMARK);
                s += character();
                break;
            case 2: {
                p.push_back(below(2) ? T_SET : T_NSET);
                std::size_t count = p.size();
                p.push_back(0);
                std::vector<int> members;
                for (int k = 1 + below(3); k > 0; --k) {
                    if (below(8) == 0) {
                        p.insert(p.end(), {T_CLASS, static_cast<token>(1 + below(12))});
                    } else if (below(3) == 0) {
                        p.push_back(T_RANGE);
                        put(character());
                        put(character());
                    } else {
                        members.push_back(group());
                        put(of(members.back()));
                    }
                }
                p[count] = static_cast<token>(p.size() - count - 1);
                bool member = !members.empty() && below(3) != 0;
                s += member ? of(members[static_cast<std::size_t>(below(static_cast<int>(members.size())))]) : character();
                break;
            }
            default: {
                int g = group();
                put(of(g));
                s += of(g);
            }
            }
        }
        p.push_back(0);
        switch (below(6)) {
        case 0:
            if (!s.empty())
                s[static_cast<std::size_t>(below(static_cast<int>(s.size())))] = character()[0];
            break;
        case 1:
            if (!s.empty())
                s.erase(static_cast<std::size_t>(below(static_cast<int>(s.size()))), 1);
            break;
        case 2:
            s.insert(static_cast<std::size_t>(below(static_cast<int>(s.size()) + 1)), character());
            break;
        }
        return {p, s};
    }

    std::string name(int max)
    {
        std::string s;
        for (int n = below(max + 1); n > 0; --n)
            s += character();
        return s;
    }

private:
    std::mt19937 gen_;
    const std::vector<std::vector<std::string>> groups = {
        {"a", "A"}, {"b", "B"}, {"z", "Z"}, {"."}, {"_"}, {"k", "K"},
        {"\xC3\xA9", "\xC3\x89"},                    // é É
        {"\xC3\xA8"},                                // è
        {"\xD1\x84", "\xD0\xA4"},                    // ф Ф
        {"\xCF\x83", "\xCF\x82", "\xCE\xA3"},        // σ ς Σ
        {"\xC3\x9F", "\xE1\xBA\x9E"},                // ß ẞ
        {"\xE3\x81\x82"}, {"\xE3\x81\x81"},          // あ ぁ
        {"\xE6\xBC\xA2"},                            // 漢
        {"\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x81"},  // emoji
        {"\xE2\x84\xAA"},                            // the Kelvin sign
        {"\x80"}, {"\xBF"}, {"\xC3"}, {"\xE3\x81"}, {"\xF6"}, {"\xC9"},
        {"\xC0\xAF"}, {"\xE0\x9F\xBF"}, {"\xF0\x8F\xBF\xBF"}, {"\xED\xA0\x80"}, {"\xF4\x90\x80\x80"},
        {"\xFF"},
        {"1"}, {" "}, {"!"}, {"\xE2\x80\x83"},     // for the classes: a digit, blanks, punctuation
    };
};

void compare_utf8(Utf8Random &rnd, int rounds, int terms, int stars, int noise, int *hits)
{
    for (int i = 0; i < rounds; ++i) {
        auto [p, s] = rnd.pair(terms, stars);
        if (rnd.below(4) == 0)
            s = rnd.name(noise);
        if (rnd.below(8) == 0)
            s = rnd.name(noise) + s;
        int want = match_wild_ref_utf8(p.data(), s.c_str());
        *hits += want;
        ASSERT_EQ(match_wild(p.data(), s.c_str()), want) << show(p) << " against " << testing::PrintToString(s);
    }
}

TEST(MatchUtf8, AgreesWithStepByStep)
{
    for (const char *locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        charset::start(locale);
        Utf8Random rnd(20261220);
        int hits = 0;
        compare_utf8(rnd, 150000, 8, 4, 8, &hits);
        EXPECT_GT(hits, 20000);  // the names are not all misses

        // Long names, whose offsets fill more than one word.
        hits = 0;
        compare_utf8(rnd, 3000, 40, 3, 60, &hits);
        EXPECT_GT(hits, 100);

        // ASCII names, which take a shorter way.
        rnd.ascii = true;
        hits = 0;
        compare_utf8(rnd, 50000, 8, 4, 8, &hits);
        EXPECT_GT(hits, 8000);
    }
    charset::start("C");
}

// Many stars over names of multi-byte characters still answer at once, and
// a name longer than the offset sets takes the way that tries each place.
TEST(MatchUtf8, ManyStarsAndLongNames)
{
    rule_in_force utf8(charset::utf8);
    std::string as(200, 'a'), es;
    for (int i = 0; i < 100; ++i)
        es += "\xC3\xA9";
    std::string stars_a, stars_q;
    for (int i = 0; i < 20; ++i) {
        stars_a += "*a";
        stars_q += "*?";
    }
    const struct {
        std::string pattern, name;
        int want;
    } cases[] = {
        {stars_a + "*b", es + as, 0},
        {stars_q + "*b", es + as, 0},
        {stars_q + "*b", es + as + "b", 1},
        {stars_a + "*", es, 0},
        {stars_q + "*", es.substr(0, 38), 0},
        {stars_q + "*", es.substr(0, 40), 1},
    };
    for (const auto &c : cases) {
        tokens p = pat(c.pattern);
        EXPECT_EQ(match_wild(p.data(), c.name.c_str()), c.want) << show(p);
    }

    std::string big(5000, 'a');
    big += "\xC3\xA9" "b.gif";
    for (const char *text : {"*b.GIF", "*\xC3\xA9?.gif", "*?b.gif", "a*a*?b*", "*\xA9" "b*", "*c*"}) {
        tokens p = pat(text);
        EXPECT_EQ(match_wild(p.data(), big.c_str()), match_wild_ref_utf8(p.data(), big.c_str())) << text;
    }
}

}  // namespace
