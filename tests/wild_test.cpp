#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enc/enc.h"
#include "tests/support/rule.h"
#include "tests/support/tokens.h"

namespace {

int run(std::vector<token> in, long n = 0)
{
    sink_reset(n);
    // Tokens past the terminator, which the stage must never reach.
    in.insert(in.end(), {'Z', T_DQ, T_SQ, ']', 0});
    return compile_wild(in.data(), sink_record);
}

// The output shown by tk_show, checking that it ends with the final 0.
std::string compiled(const std::string &text)
{
    int code = run(tk_text(text));
    if (code != E_OK)
        return "code " + std::to_string(code);
    if (sunk.empty() || sunk.back() != 0)
        return "no final 0";
    return tk_show(sunk.data());
}

struct Case {
    const char *in;
    const char *want;
};

TEST(CompileWild, Translation)
{
    const Case cases[] = {
        {"*.c", "T_STAR . c"},
        {"a?b", "a T_QMARK b"},
        {"[abc]", "T_SET 0x3 a b c"},
        {"[^a-z]x", "T_NSET 0x3 T_RANGE a z x"},
        {"[]a]", "T_SET 0x2 ] a"},
        {"[^]]", "T_NSET 0x1 ]"},
        {"[a-c-e]", "T_SET 0x5 T_RANGE a c - e"},
        {"[-a]", "T_SET 0x2 - a"},
        {"[]-a]", "T_SET 0x3 T_RANGE ] a"},
        {"[a-]x]", "T_SET 0x4 T_RANGE a ] x"},
        {"[a-]", "[ a - ]"},
        {"a[b*", "a [ b *"},
        {"'*'.c", "* . c"},
        {"\"a% b\"*", "a 0x20 b T_STAR"},
        {"\\*z", "* z"},
        {"[x]y [z", "T_SET 0x1 x y T_SEP [ z"},
        {"[*?[!]", "T_SET 0x4 * ? [ !"},
        {"[z-a]", "T_SET 0x3 T_RANGE z a"},
        {"[ab]*c ", "T_SET 0x2 a b T_STAR c T_SEP"},
        // Unterminated: text to the end of the word, the next word on its own.
        {"a[", "a ["},
        {"[]", "[ ]"},
        {"[^", "[ ^"},
        {"[a *]", "[ a T_SEP T_STAR ]"},
        {"[a\"*?\"\\[ ?", "[ a * ? [ T_SEP T_QMARK"},
        // Quotes and escapes outside brackets.
        {"\\[a] '[a]' \"[a]\"", "[ a ] T_SEP [ a ] T_SEP [ a ]"},
        {"\"a'b'c\"", "a b c"},
        {"\"a\nb\"", "a 0xA b"},
        {"''*\"\"", "T_STAR"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compiled(c.in), c.want) << c.in;
}

// Inside brackets an escaped or quoted character is a plain member.
TEST(CompileWild, QuotedMembers)
{
    const Case cases[] = {
        {"[a\"]\"]", "T_SET 0x2 a ]"},
        {"[a\\]]", "T_SET 0x2 a ]"},
        {"[a\"]\"", "[ a ]"},
        {"[a\"]x\" b", "[ a ] x T_SEP b"},
        {"[a\\-z]", "T_SET 0x3 a - z"},
        {"[a'-'z]", "T_SET 0x3 a - z"},
        {"[\\^a]", "T_SET 0x2 ^ a"},
        {"[\"^\"a]", "T_SET 0x2 ^ a"},
        {"[^\\^]", "T_NSET 0x1 ^"},
        {"['p'-r]", "T_SET 0x3 T_RANGE p r"},
        {"[a-'z']", "T_SET 0x3 T_RANGE a z"},
        {"[a-\\]]", "T_SET 0x3 T_RANGE a ]"},
        {"[\\--z]", "T_SET 0x3 T_RANGE - z"},
        {"[\"\"]", "[ ]"},
        {"[\"a'b'\"]", "T_SET 0x2 a b"},
        {"[\"\n\"]", "T_SET 0x1 0xA"},
        {"[\"*\"]*", "T_SET 0x1 * T_STAR"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compiled(c.in), c.want) << c.in;
}

// A quote left open by one brace alternative pairs with one in a later
// word; an escape that lands inside such a region is resolved all the same,
// and a quoted newline taken out of its quotes is still a newline: their
// markers are never written.
TEST(CompileWild, EscapeInsideARegionFromAnotherWord)
{
    const Case cases[] = {
        {"\\p\" \" \" \\p\"", "p T_SEP T_SEP T_SEP p"},  // {,}{\p","{,}} expanded
        {"\"a \\b\"", "a T_SEP b"},
        {"[x\"\\]\"]", "T_SET 0x2 x ]"},
        {"[\n]", "T_SET 0x1 0xA"},  // [{",\n,"}] expanded
    };
    for (const Case &c : cases)
        EXPECT_EQ(compiled(c.in), c.want) << c.in;
}

TEST(CompileWild, NeverPastTheTerminator)
{
    // Regions and escapes left open, which the earlier stages never leave.
    const Case cases[] = {
        {"\"a", "a"},
        {"a\\", "a"},
        {"[\"a", "[ a"},
        {"[a\\", "[ a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compiled(c.in), c.want) << c.in;
}

TEST(CompileWild, DoubleByteMembers)
{
    EXPECT_EQ(run({'[', 0x8341, '-', 0x8342, 0x8a9f, ']', 0}), E_OK);
    EXPECT_EQ(tk_show(sunk.data()), "T_SET 0x4 T_RANGE 0x8341 0x8342 0x8A9F");
}

// Under UTF-8 a member or a bound is a whole character of byte tokens,
// however it is quoted or escaped; under Shift-JIS each byte is one.
TEST(CompileWild, Utf8Members)
{
    rule_in_force utf8(charset::utf8);
    const struct {
        const char *text, *want;
    } rows[] = {
        {"[\xC3\xA9\xC3\xA8]", "T_SET 0x4 0xC3 0xA9 0xC3 0xA8"},
        {"[\xE3\x81\x81-\xE3\x82\x93]", "T_SET 0x7 T_RANGE 0xE3 0x81 0x81 0xE3 0x82 0x93"},
        {"[a-\xF0\x9F\x98\x80]", "T_SET 0x6 T_RANGE a 0xF0 0x9F 0x98 0x80"},
        {"[\xC3\xA9-]]", "T_SET 0x4 T_RANGE 0xC3 0xA9 ]"},
        {"[^\\\xC3\xA9'\xD1\x84'-\xD1\x8F]", "T_NSET 0x7 0xC3 0xA9 T_RANGE 0xD1 0x84 0xD1 0x8F"},
        // bytes that make no character stay members of their own
        {"[\xC3-\xC4]", "T_SET 0x3 T_RANGE 0xC3 0xC4"},
        {"[\xE3\x81]", "T_SET 0x2 0xE3 0x81"},
        {"[\xE3\x81-a]", "T_SET 0x4 0xE3 T_RANGE 0x81 a"},
        {"[\xED\xA0\x80-b]", "T_SET 0x5 0xED 0xA0 T_RANGE 0x80 b"},
        {"[\xC3]\xA9", "T_SET 0x1 0xC3 0xA9"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(compiled(r.text), r.want) << r.text;

    // A range of two-byte bounds takes five of the 61 item tokens.
    std::string e30;
    for (int i = 0; i < 30; ++i)
        e30 += "\xC3\xA9";
    auto count = [](const std::string &text) {
        int code = run(tk_text(text));
        return code ? -code : sunk[1];
    };
    EXPECT_EQ(count("[" + e30 + "a]"), 61);
    EXPECT_EQ(count("[" + e30 + "\xC3\xA9]"), -E_SETSIZE);
    EXPECT_EQ(count("[" + e30.substr(6) + "\xC3\xA9-\xC3\xA8]"), 59);
    EXPECT_EQ(count("[" + e30.substr(2) + "\xC3\xA9-\xC3\xA8]"), -E_SETSIZE);

    charset::use(charset::sjis);
    EXPECT_EQ(compiled("[\xC3\xA9-\xC3\xA8]"), "T_SET 0x5 0xC3 T_RANGE 0xA9 0xC3 0xA8");
}

// The scratch area holds the kind, the count, the items and a 0: 64 tokens.
TEST(CompileWild, SetLimits)
{
    auto letters = [](int n) { return std::string(n, 'a'); };
    // The count of the set that text compiles to, or minus the stage's code.
    auto count = [](const std::string &text) {
        int code = run(tk_text(text));
        return code ? -code : sunk.size() > 1 && sunk[0] == T_SET ? sunk[1] : -100;
    };

    EXPECT_EQ(count("[" + letters(61) + "]"), 61);
    EXPECT_EQ(count("[" + letters(62) + "]"), -E_SETSIZE);
    EXPECT_EQ(count("['" + letters(61) + "']"), 61);
    EXPECT_EQ(count("['" + letters(62) + "']"), -E_SETSIZE);

    std::string ranges;
    for (int i = 0; i < 20; ++i)
        ranges += "a-z";
    EXPECT_EQ(count("[" + ranges + "x]"), 61);
    EXPECT_EQ(count("[" + ranges + "xy]"), -E_SETSIZE);

    // Unterminated: 62 tokens after the bracket (and caret) are text, 63 fail.
    for (const char *head : {"[", "[^"}) {
        std::string text = std::string(head) + letters(62);
        std::string shown = tk_show(tk_text(text).data());
        EXPECT_EQ(compiled(text), shown) << head;
        EXPECT_EQ(compiled(text + " *"), shown + " T_SEP T_STAR") << head;
        EXPECT_EQ(compiled(text + "a"), "code 9") << head;
    }

    // On failure nothing of the set and no final 0 are written.
    EXPECT_EQ(run(tk_text("x*[" + letters(62) + "]")), E_SETSIZE);
    EXPECT_EQ(sunk, (std::vector<token>{'x', T_STAR}));
}

TEST(CompileWild, FinalZeroRefused)
{
    EXPECT_EQ(run(tk_text("[ab]*"), 6), E_OVERFLOW);
    EXPECT_EQ(sunk.size(), 5u);
    EXPECT_EQ(run(tk_text("[ab]*"), 7), E_OK);
}

}  // namespace
