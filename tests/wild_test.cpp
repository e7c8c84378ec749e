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

    // The limit counts characters, whatever they take: 61 members, a range
    // three of them.
    auto repeat = [](const std::string &c, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += c;
        return out;
    };
    auto count = [](const std::string &text) {
        int code = run(tk_text(text));
        return code ? -code : sunk[1];
    };
    const std::string e = "\xC3\xA9", kana = "\xE3\x81\x82", smile = "\xF0\x9F\x98\x80";
    EXPECT_EQ(count("[" + repeat(e, 61) + "]"), 122);
    EXPECT_EQ(count("[" + repeat(e, 62) + "]"), -E_SETSIZE);
    EXPECT_EQ(count("[" + repeat(kana, 60) + "a]"), 181);
    EXPECT_EQ(count("[" + repeat(smile, 61) + "]"), 244);
    EXPECT_EQ(count("[" + repeat(smile, 62) + "]"), -E_SETSIZE);
    EXPECT_EQ(count("[" + repeat("b", 58) + "a-" + e + "]"), 62);
    EXPECT_EQ(count("[" + repeat("b", 59) + "a-" + e + "]"), -E_SETSIZE);
    EXPECT_EQ(count("[" + repeat(smile + "-" + smile, 20) + "x]"), 181);
    // Unterminated, 62 characters are text and 63 too many.
    EXPECT_EQ(compiled("[" + repeat(e, 62)), tk_show(tk_text("[" + repeat(e, 62)).data()));
    EXPECT_EQ(compiled("[" + repeat(e, 63)), "code 9");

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

// A class is '[:' letters ':]' inside a set, all unquoted, and one item.
TEST(CompileWild, Classes)
{
    const Case cases[] = {
        {"[[:alpha:]]", "T_SET 0x2 T_CLASS 0x1"},
        {"[[:print:]]", "T_SET 0x2 T_CLASS 0xC"},
        {"[^[:space:]]*", "T_NSET 0x2 T_CLASS 0x6 T_STAR"},
        {"[a[:digit:]]", "T_SET 0x3 a T_CLASS 0x2"},
        {"[[:upper:][:lower:]]", "T_SET 0x4 T_CLASS 0x4 T_CLASS 0x5"},
        {"[][:xdigit:]]", "T_SET 0x3 ] T_CLASS 0x8"},
        // no range reaches over a class: a hyphen after one is a member, and
        // the '[' after a hyphen is a range's bound
        {"[[:digit:]-z]", "T_SET 0x4 T_CLASS 0x2 - z"},
        {"[a-[:digit:]]", "T_SET 0xA T_RANGE a [ : d i g i t : ]"},
        // not a class: the '[' is a member (and the second ']' a character
        // after the set)
        {"[[:alpha]", "T_SET 0x7 [ : a l p h a"},
        {"[[:]]", "T_SET 0x2 [ : ]"},
        {"[[::]]", "T_SET 0x3 [ : : ]"},
        {"[[.a.]]", "T_SET 0x4 [ . a . ]"},
        {"[[:al1:]]", "T_SET 0x6 [ : a l 1 : ]"},
        {"[\\[:alpha:]]", "T_SET 0x8 [ : a l p h a : ]"},
        {"[\"[:alpha:]\"]", "T_SET 0x9 [ : a l p h a : ]"},
        {"[[:alpha\\:]]", "T_SET 0x8 [ : a l p h a : ]"},
        {"[:alpha:]", "T_SET 0x7 : a l p h a :"},
        // a set that does not close is text, a class in it too, known or not
        {"[[:alpha:]", "[ [ : a l p h a : ]"},
        {"[[:foo:] x", "[ [ : f o o : ] T_SEP x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compiled(c.in), c.want) << c.in;

    // A name that is no class, case counting, is an error that names it.
    const struct {
        const char *in, *msg;
    } errors[] = {
        {"[[:foo:]]", "unknown class [:foo:]"},
        {"[[:ALPHA:]]", "unknown class [:ALPHA:]"},
        {"x[a[:alpha:][:digits:]]", "unknown class [:digits:]"},
        {"[[:abcdefghijklmnopqrstuvwxyz:]]", "unknown class [:abcdefghijklmnopqrstuvwx...:]"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(run(tk_text(e.in)), E_CLASS) << e.in;
        EXPECT_STREQ(errmsg(E_CLASS), e.msg) << e.in;
    }

    // Each class is one of the 61 items, though it takes two tokens.
    std::string classes, letters(60, 'a');
    for (int i = 0; i < 61; ++i)
        classes += "[:alnum:]";
    auto count = [](const std::string &text) {
        int code = run(tk_text(text));
        return code ? -code : sunk[1];
    };
    EXPECT_EQ(count("[" + classes + "]"), 122);
    EXPECT_EQ(count("[" + classes + "a]"), -E_SETSIZE);
    EXPECT_EQ(count("[" + letters + "[:alnum:]]"), 62);
    EXPECT_EQ(count("[" + letters + "[:alnum:]a]"), -E_SETSIZE);
}

TEST(CompileWild, FinalZeroRefused)
{
    EXPECT_EQ(run(tk_text("[ab]*"), 6), E_OVERFLOW);
    EXPECT_EQ(sunk.size(), 5u);
    EXPECT_EQ(run(tk_text("[ab]*"), 7), E_OK);
}

}  // namespace
