#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "tests/support/rule.h"
#include "tests/support/tokens.h"

namespace {

// Runs the stage on text with the sink failing from call n (0: never).
int run(const char *text, long n = 0)
{
    sink_reset(n);
    std::vector<token> in = tk_text(text);
    // Tokens past the terminator, which the stage must never reach.
    in.insert(in.end(), {'Z', T_RBRACE, T_COMMA, 0});
    return expand_braces(in.data(), sink_record);
}

std::string shown(const std::vector<token> &v)
{
    std::vector<token> s = v;
    s.push_back(0);
    return tk_show(s.data());
}

struct Case {
    const char *in;
    const char *words;  // each word followed by its T_SEP
    const char *home;   // null: HOME unset
};

TEST(ExpandBraces, Words)
{
    const char *const usr = "D:\\USR";
    const Case cases[] = {
        {"a{b,c}d", "abd acd ", usr},
        {"{a,b}{c,d}", "ac ad bc bd ", usr},
        {"x{a,{b,c}}y", "xay xby xcy ", usr},
        {"x{a,{b,c},d}y", "xay xby xcy xdy ", usr},
        {"{a,b{c,d}e}f", "af bcef bdef ", usr},
        {"{a,{b,{c,d}}}x", "ax bx cx dx ", usr},
        {"{a,b}{c,{d,e}}", "ac ad ae bc bd be ", usr},
        {"{a,b{c,d}{e,f}}g", "ag bceg bcfg bdeg bdfg ", usr},
        {"{a{b,c},d}{e,f}", "abe abf ace acf de df ", usr},
        {"{{a,b},{c}}{d,{e,f}}x", "adx aex afx bdx bex bfx cdx cex cfx ", usr},
        {"a{b}c", "abc ", usr},
        {"{,a}", " a ", usr},
        {"{a,{}}", "a  ", usr},
        {"{,}", "  ", usr},
        {"{{}}", " ", usr},
        {"", "", usr},
        {"   ", "", usr},
        {"  a   b{c,d} ", "a bc bd ", usr},
        {"~/p", "D:%\\USR/p ", usr},
        {"~/p", "~/p ", nullptr},
        {"~", "D:%\\USR ", usr},
        {"~%\\p", "~%\\p ", usr},  // a backslash is a byte of a name, no separator
        {"~x", "~x ", usr},
        {"a~/p", "a~/p ", usr},
        {"{~,x}/p", "D:%\\USR/p x/p ", usr},
        {"{x,~}", "x D:%\\USR ", usr},
        {"'~'/p \\~/p \"~\"", "'~'/p \\~/p \"~\" ", usr},
        {"~/{a,b}", "D:%\\USR/a D:%\\USR/b ", usr},
        {"{\"a% b\",\\*}'c'", "\"a% b\"'c' \\*'c' ", usr},
    };
    for (const Case &c : cases) {
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        long live = enc_live_blocks();
        EXPECT_EQ(run(c.in), E_OK) << c.in;
        ASSERT_FALSE(sunk.empty()) << c.in;
        EXPECT_EQ(sunk.back(), 0) << c.in;
        sunk.pop_back();
        EXPECT_EQ(shown(sunk), shown(tk_text(c.words))) << c.in;
        EXPECT_EQ(enc_live_blocks(), live) << c.in;
    }
}

TEST(ExpandBraces, HomeIsTextOfTheNextStage)
{
    // A double-byte character becomes one token; a star stays a character.
    rule_in_force sjis(charset::sjis);
    setenv("HOME", "\x83\x41*", 1);
    EXPECT_EQ(run("~/p"), E_OK);
    EXPECT_EQ(shown(sunk), "0x8341 * / p T_SEP");

    // Under UTF-8 every byte is a token, the matcher reading characters back.
    charset::use(charset::utf8);
    setenv("HOME", "\xC3\xA9*", 1);
    EXPECT_EQ(run("~/p"), E_OK);
    EXPECT_EQ(shown(sunk), "0xC3 0xA9 * / p T_SEP");
}

TEST(ExpandBraces, Failures)
{
    unsetenv("HOME");
    long live = enc_live_blocks();

    // No room for the scratch word: nothing is written.
    enc_fail_at(1);
    EXPECT_EQ(run("a{b,c}"), E_NOMEM);
    enc_fail_at(0);
    EXPECT_TRUE(sunk.empty());
    EXPECT_EQ(enc_live_blocks(), live);

    // No room for the links of the groups.
    enc_fail_at(2);
    EXPECT_EQ(run("a{b,c}"), E_NOMEM);
    enc_fail_at(0);
    EXPECT_TRUE(sunk.empty());
    EXPECT_EQ(enc_live_blocks(), live);

    // The sink refuses the second word: no further word, no final 0.
    EXPECT_EQ(run("{a,b,c} d", 3), E_OVERFLOW);
    EXPECT_EQ(shown(sunk), "a T_SEP");
    EXPECT_EQ(enc_live_blocks(), live);

    // A refusal inside a word shows only at its T_SEP.
    EXPECT_EQ(run("abc", 2), E_OVERFLOW);
    EXPECT_EQ(shown(sunk), "a");

    // Only the final 0 is refused.
    EXPECT_EQ(run("a{b,c}", 7), E_OVERFLOW);
    EXPECT_EQ(shown(sunk), "a b T_SEP a c T_SEP");
    EXPECT_EQ(enc_live_blocks(), live);
}

TEST(ExpandBraces, StrayBracesEnd)
{
    // The brace check never leaves these; the stage must still finish.
    EXPECT_EQ(run("a}b c,d {e"), E_OK);
    EXPECT_EQ(sunk.back(), 0);
}

}  // namespace
