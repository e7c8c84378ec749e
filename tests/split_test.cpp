#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "tests/support/tokens.h"

namespace {

std::vector<token> recorded;

int record(token t)
{
    recorded.push_back(t);
    return 0;
}

// The line as the lexer gives it.
std::vector<token> lexed(const char *line)
{
    text_source_set(line);
    recorded.clear();
    EXPECT_EQ(scan_line(text_source, record), 0) << line;
    return recorded;
}

TEST(Split, TypedLines)
{
    struct row {
        const char *typed;
        std::vector<token> want;
    };
    const row rows[] = {
        {"", tks({})},
        {"   ", tks({T_SEP, T_SEP, T_SEP})},
        {"a  \"b c\"\\ d", tks({"a", T_SEP, T_SEP, T_DQ, "b c", T_DQ, T_ESC, " d"})},
        {"'a b' \"x 'y z'\" w", tks({T_SQ, "a b", T_SQ, T_SEP, T_DQ, "x ", T_SQ, "y z", T_SQ, T_DQ, T_SEP, "w"})},
        {"a$\tb", tks({"a$", T_SEP, "b"})},
        {"a{b,c}d", tks({"a", T_LBRACE, "b", T_COMMA, "c", T_RBRACE, "d"})},
        {"x{}y{a,b}", tks({"x{}y", T_LBRACE, "a", T_COMMA, "b", T_RBRACE})},
        {"{}", tks({"{}"})},
        {"{{}}", tks({T_LBRACE, T_LBRACE, T_RBRACE, T_RBRACE})},
        {"{a,{}}", tks({T_LBRACE, "a", T_COMMA, T_LBRACE, T_RBRACE, T_RBRACE})},
        {"a{b,c", tks({"a{b,c"})},
        {"{a}{b,c", tks({T_LBRACE, "a", T_RBRACE, "{b,c"})},
        {"{a b}", tks({"{a", T_SEP, "b}"})},
        {"{x y}{z", tks({"{x", T_SEP, "y}{z"})},
        {"{a b,c", tks({"{a", T_SEP, "b,c"})},
        {"{a b} {c,d}", tks({"{a", T_SEP, "b}", T_SEP, T_LBRACE, "c", T_COMMA, "d", T_RBRACE})},
        {"{a,\"b c\"}", tks({T_LBRACE, "a", T_COMMA, T_DQ, "b c", T_DQ, T_RBRACE})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "typed: " << tks_show(tks({r.typed})));
        std::vector<token> s = lexed(r.typed);
        EXPECT_EQ(mark_blanks(s.data()), s.data());
        EXPECT_EQ(check_braces(s.data()), s.data());
        EXPECT_EQ(tks_show(s), tks_show(r.want));
    }
}

// Strings the lexer does not make but substitution can.
TEST(Split, SeparatorsAndRegions)
{
    struct row {
        std::vector<token> in, want;
    };
    const row rows[] = {
        // Tab and newline split, a carriage return, a form feed and a
        // double-byte token do not.
        {tks({"a\tb\nc\rd\fe", 0x8140, 0x8120, "f g"}),
         tks({"a", T_SEP, "b", T_SEP, "c\rd\fe", 0x8140, 0x8120, "f", T_SEP, "g"})},
        {tks({T_BQ, "a b", T_BQ, " ", T_VAR, "A B", T_VAR, " ", T_DQ, "c", T_NL, " d", T_DQ}),
         tks({T_BQ, "a b", T_BQ, T_SEP, T_VAR, "A B", T_VAR, T_SEP, T_DQ, "c", T_NL, " d", T_DQ})},
        {tks({T_DQ, "a", T_DQ, "\n", T_DQ, "b c", T_DQ}), tks({T_DQ, "a", T_DQ, T_SEP, T_DQ, "b c", T_DQ})},
    };
    for (const row &r : rows) {
        std::vector<token> s = r.in;
        mark_blanks(s.data());
        EXPECT_EQ(tks_show(s), tks_show(r.want)) << "from " << tks_show(r.in);
    }
}

// Input no earlier stage makes: each pass must stop at the terminator. The
// tokens after it are bait that a pass stepping past would change.
TEST(Split, NeverPastTheTerminator)
{
    const std::vector<std::vector<token>> rows = {
        {'a', ' ', T_ESC, 0, ' ', T_RBRACE, ' ', 0},
        {T_ESC, 0, ' ', 0},
        {' ', T_SQ, ' ', 0, ' ', T_SQ, ' ', 0},
        {T_DQ, 'a', 0, T_DQ, ' ', 0},
        {T_BQ, 0, T_BQ, ' ', 0},
        {'b', T_VAR, ' ', 0, ' ', T_VAR, ' ', 0},
        {T_LBRACE, 'a', 0, T_RBRACE, T_COMMA, ' ', 0},
        {T_LBRACE, T_ESC, 0, T_RBRACE, ' ', 0},
        {T_RBRACE, 0, T_LBRACE, T_RBRACE, ' ', 0},
    };
    for (const std::vector<token> &in : rows) {
        std::vector<token> s = in;
        mark_blanks(s.data());
        check_braces(s.data());
        std::size_t end = tk_len(s.data());
        for (std::size_t i = end; i < s.size(); ++i)
            EXPECT_EQ(s[i], in[i]) << "token " << i << " of " << tks_show(in);
    }
    // Blanks before a region left open are still split.
    std::vector<token> s = {' ', T_SQ, ' ', 0};
    mark_blanks(s.data());
    EXPECT_EQ(s[0], T_SEP);
}

// Whether the word [p, end) is well-formed with no empty pair at its outer level.
bool sound_word(const token *p, const token *end)
{
    int depth = 0;
    for (const token *q = p; q < end; ++q) {
        if (*q == T_LBRACE) {
            if (depth == 0 && q + 1 < end && q[1] == T_RBRACE)
                return false;
            ++depth;
        } else if (*q == T_RBRACE && --depth < 0)
            return false;
        else if (*q == T_COMMA && depth == 0)
            return false;
    }
    return depth == 0;
}

// Every string of up to 7 tokens over a small alphabet: afterwards each word
// is sound, only brace tokens have changed, each into its own character, and
// a word that was sound already is left alone.
TEST(Split, BraceCheckLeavesOnlySoundWords)
{
    const token alphabet[] = {'a', T_LBRACE, T_RBRACE, T_COMMA, T_SEP};
    const token typed[] = {'a', '{', '}', ',', T_SEP};
    for (int len = 0; len <= 7; ++len) {
        int total = 1;
        for (int i = 0; i < len; ++i)
            total *= 5;
        for (int n = 0; n < total; ++n) {
            std::vector<token> in;
            for (int i = 0, k = n; i < len; ++i, k /= 5)
                in.push_back(alphabet[k % 5]);
            in.push_back(0);
            std::vector<token> s = in;
            check_braces(s.data());

            const token *w = s.data();
            while (*w) {
                if (*w == T_SEP) {
                    ++w;
                    continue;
                }
                const token *e = w;
                while (*e && *e != T_SEP)
                    ++e;
                std::size_t from = w - s.data(), to = e - s.data();
                ASSERT_TRUE(sound_word(w, e)) << tks_show(in) << " gave " << tks_show(s);
                if (sound_word(in.data() + from, in.data() + to)) {
                    ASSERT_TRUE(std::equal(w, e, in.data() + from)) << tks_show(in) << " gave " << tks_show(s);
                }
                w = e;
            }
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == in[i])
                    continue;
                int k = 0;
                while (alphabet[k] != in[i])
                    ++k;
                ASSERT_EQ(s[i], typed[k]) << "token " << i << " of " << tks_show(in);
            }
        }
    }
}

}  // namespace
