#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enc/enc.h"

namespace {

// Token strings written as text: a blank is T_SEP, " and ' the quote
// markers, \ is T_ESC, a newline T_NL, and % makes the character after it a
// plain one (%  is a blank).
std::vector<token> tokens(const std::string &text)
{
    std::vector<token> v;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case ' ': v.push_back(T_SEP); break;
        case '"': v.push_back(T_DQ); break;
        case '\'': v.push_back(T_SQ); break;
        case '\\': v.push_back(T_ESC); break;
        case '\n': v.push_back(T_NL); break;
        case '%': v.push_back(static_cast<unsigned char>(text[++i])); break;
        default: v.push_back(static_cast<unsigned char>(text[i]));
        }
    }
    v.push_back(0);
    return v;
}

std::vector<token> out;
long calls, fail_from;

// Records every token; refuses every call from the nth on (0: none).
int record(token t)
{
    if (fail_from && ++calls >= fail_from)
        return -1;
    out.push_back(t);
    return 0;
}

int run(std::vector<token> in, long n = 0)
{
    out.clear();
    calls = 0;
    fail_from = n;
    // Tokens past the terminator, which the stage must never reach.
    in.insert(in.end(), {'Z', T_DQ, T_SQ, ']', 0});
    return compile_wild(in.data(), record);
}

// The output shown by tk_show, checking that it ends with the final 0.
std::string compiled(const std::string &text)
{
    int code = run(tokens(text));
    if (code != E_OK)
        return "code " + std::to_string(code);
    if (out.empty() || out.back() != 0)
        return "no final 0";
    return tk_show(out.data());
}

struct Case {
    const char *in;
    const char *out;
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
        EXPECT_EQ(compiled(c.in), c.out) << c.in;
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
        EXPECT_EQ(compiled(c.in), c.out) << c.in;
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
        EXPECT_EQ(compiled(c.in), c.out) << c.in;
}

TEST(CompileWild, DoubleByteMembers)
{
    EXPECT_EQ(run({'[', 0x8341, '-', 0x8342, 0x8a9f, ']', 0}), E_OK);
    EXPECT_EQ(tk_show(out.data()), "T_SET 0x4 T_RANGE 0x8341 0x8342 0x8A9F");
}

// The scratch area holds the kind, the count, the items and a 0: 64 tokens.
TEST(CompileWild, SetLimits)
{
    auto letters = [](int n) { return std::string(n, 'a'); };
    // The count of the set that text compiles to, or minus the stage's code.
    auto count = [](const std::string &text) {
        int code = run(tokens(text));
        return code ? -code : out.size() > 1 && out[0] == T_SET ? out[1] : -100;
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
        std::string shown = tk_show(tokens(text).data());
        EXPECT_EQ(compiled(text), shown) << head;
        EXPECT_EQ(compiled(text + " *"), shown + " T_SEP T_STAR") << head;
        EXPECT_EQ(compiled(text + "a"), "code 9") << head;
    }

    // On failure nothing of the set and no final 0 are written.
    EXPECT_EQ(run(tokens("x*[" + letters(62) + "]")), E_SETSIZE);
    EXPECT_EQ(out, (std::vector<token>{'x', T_STAR}));
}

TEST(CompileWild, FinalZeroRefused)
{
    EXPECT_EQ(run(tokens("[ab]*"), 6), E_OVERFLOW);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(run(tokens("[ab]*"), 7), E_OK);
}

}  // namespace
