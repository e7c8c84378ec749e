/*
 * Checks scan_line on single lines of text: the tokens it emits, the code it returns and how many
 * characters it reads. A test installs its text with text_source_set; scan_line then pulls
 * characters from text_source and hands its tokens to a callback. That callback is record for the
 * table, a stub that refuses chosen tokens for the overflow rule, or tk_put to fill the real token
 * buffer. The source is shared state, so it is set again before each scan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "tests/support/tokens.h"

namespace {

// Holds the latest scan's tokens only; copy it before scanning again.
std::vector<token> recorded;

// Returning 0 accepts the token, so a nonzero code from scan comes from the line and not from this
// callback.
int record(token t)
{
    recorded.push_back(t);
    return 0;
}

int scan(const std::string &line)
{
    text_source_set(line);
    recorded.clear();
    return scan_line(text_source, record);
}

TEST(Lexer, Table)
{
    struct row {
        const char *line;
        std::vector<token> want;  // without the final 0
        int code;
    };
    // Two rules explain the odd rows. A dollar with no name after it is kept as text together with
    // the next character, even a quote, comma or newline: in "cost $" the closing quote becomes
    // text, so the string is still open and the code is 4. A comma is T_COMMA only inside braces,
    // where double quotes do not hide it but single quotes do.
    const row rows[] = {
        {"", tks({}), 0},
        {"a b", tks({"a b"}), 0},
        {"\"a b\"", tks({T_DQ, "a b", T_DQ}), 0},
        {"'a$b\\'", tks({T_SQ, "a$b\\", T_SQ}), 0},
        {"\\*x", tks({T_ESC, "*x"}), 0},
        {"\"\\*\"", tks({T_DQ, "\\*", T_DQ}), 0},
        {"\"\\$x\"", tks({T_DQ, "$x", T_DQ}), 0},
        {"\"\\\\\\\"\\`\"", tks({T_DQ, "\\\"`", T_DQ}), 0},
        {"\\\\", tks({T_ESC, "\\"}), 0},
        {"a\nb", tks({"a"}), 0},
        {"a\\\nb", tks({"ab"}), 0},
        {"a\\\n", tks({"a"}), 0},
        {"\"a\nb\"", tks({T_DQ, "a", T_NL, "b", T_DQ}), 0},
        {"\"\\\n\"", tks({T_DQ, "\\\n", T_DQ}), 0},
        {"$HOME/x", tks({T_VAR, "HOME", T_VAR, "/x"}), 0},
        {"${A B}x", tks({T_VAR, "A B", T_VAR, "x"}), 0},
        {"${}", tks({T_VAR, T_VAR}), 0},
        {"$1x", tks({T_VAR, "1", T_VAR, "x"}), 0},
        {"$_a1.x", tks({T_VAR, "_a1", T_VAR, ".x"}), 0},
        {"a$", tks({"a$"}), 0},
        {"$-x", tks({"$-x"}), 0},
        {"$$", tks({"$$"}), 0},
        {"a$\nb", tks({"a$\nb"}), 0},
        {"$\\", tks({"$\\"}), 0},
        {"$\"x", tks({"$\"x"}), 0},
        // The character after a name is read again with its own meaning.
        {"$A\"b c\"", tks({T_VAR, "A", T_VAR, T_DQ, "b c", T_DQ}), 0},
        {"$A$B", tks({T_VAR, "A", T_VAR, T_VAR, "B", T_VAR}), 0},
        {"$A\nb", tks({T_VAR, "A", T_VAR}), 0},
        {"\"$A\"", tks({T_DQ, T_VAR, "A", T_VAR, T_DQ}), 0},
        {"\"cost $\"", tks({T_DQ, "cost $\""}), 4},
        {"\"a\nb", tks({T_DQ, "a", T_NL, "b"}), 4},
        {"{a,b}", tks({T_LBRACE, "a", T_COMMA, "b", T_RBRACE}), 0},
        {"a,b", tks({"a,b"}), 0},
        {"}{", tks({"}", T_LBRACE}), 0},
        {"}}{,}", tks({"}}", T_LBRACE, T_COMMA, T_RBRACE}), 0},
        {"\"{a,b}\"", tks({T_DQ, "{a,b}", T_DQ}), 0},
        {"{a,\"b,c\"}", tks({T_LBRACE, "a", T_COMMA, T_DQ, "b", T_COMMA, "c", T_DQ, T_RBRACE}), 0},
        {"{\"}\"}", tks({T_LBRACE, T_DQ, "}", T_DQ, T_RBRACE}), 0},
        {"{a,$,}", tks({T_LBRACE, "a", T_COMMA, "$,", T_RBRACE}), 0},
        {"{'a,b'}", tks({T_LBRACE, T_SQ, "a,b", T_SQ, T_RBRACE}), 0},
        {"'a\nb\"{'", tks({T_SQ, "a\nb\"{", T_SQ}), 0},
        {"\"`ls`\"", tks({T_DQ, T_BQ, "ls", T_BQ, T_DQ}), 0},
        {"\"it's\"", tks({T_DQ, "it", T_SQ, "s\""}), 3},
        {"ab\\", tks({"ab"}), 2},
        {"\"a\\", tks({T_DQ, "a"}), 2},
        {"'abc", tks({T_SQ, "abc"}), 3},
        {"${abc", tks({T_VAR, "abc"}), 6},
        {"${", tks({T_VAR}), 6},
        {"`ls`", tks({T_BQ, "ls", T_BQ}), 0},
        {"`ls", tks({T_BQ, "ls"}), 5},
        {"a\n'b", tks({"a"}), 0},
        // Bytes are single characters: this trail byte is a backslash.
        {"\x95\\a", tks({0x95, T_ESC, "a"}), 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "line: " << tks_show(tks({r.line})));
        int code = scan(r.line);
        EXPECT_EQ(code, r.code);
        std::vector<token> got = recorded;
        // Only a successful scan ends with a 0, taken off here so that the count below finds none.
        // A failed scan keeps the tokens sent before the error: 'abc leaves T_SQ and abc with code
        // 3.
        if (code == 0) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), 0) << "no final 0";
            got.pop_back();
        }
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), 0) << "a 0 inside, or after an error";
        got.push_back(0);
        EXPECT_EQ(tks_show(got), tks_show(r.want));
    }
}

// Reads past the end happen only where a dollar or a name met the end, and
// nothing is read after a newline or an error.
TEST(Lexer, ReadsOfTheSource)
{
    struct row {
        const char *line;
        // calls includes the read that returns the end; after_end counts reads made once the end
        // was already returned. For a$ the reads are a, the dollar, the end in place of a name,
        // and the end once more: 4 calls, 1 of them after the end.
        int calls, after_end;
    };
    const row rows[] = {
        {"", 1, 0},     {"ab", 3, 0},      {"a$", 4, 1},     {"$HOME", 7, 1},
        {"\"$", 4, 1},  {"$A b", 5, 0},    {"a\nbc", 2, 0},  {"a\\", 3, 0},
        {"'a", 3, 0},   {"${a", 4, 0},     {"`a", 3, 0},     {"\"a", 3, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "line: " << tks_show(tks({r.line})));
        scan(r.line);
        EXPECT_EQ(text_source_calls(), r.calls);
        EXPECT_EQ(text_source_calls_after_end(), r.after_end);
    }
}

int refuse_all_but_end(token t) { return t ? -1 : 0; }
int refuse_end(token t) { return t ? 0 : -1; }

// The scan succeeds although every token before the 0 is refused, so the callback's answer counts
// only for the final 0. An unclosed quote returns its own code, because a failed line never puts
// that 0.
TEST(Lexer, OverflowComesFromTheFinalPut)
{
    text_source_set("a{b}");
    EXPECT_EQ(scan_line(text_source, refuse_all_but_end), 0);
    text_source_set("a{b}");
    EXPECT_EQ(scan_line(text_source, refuse_end), E_OVERFLOW);
    text_source_set("'a");
    EXPECT_EQ(scan_line(text_source, refuse_end), E_SQUOTE);
}

TEST(Lexer, OverflowThroughTheTokenBuffer)
{
    // The 16-bit buffer holds 32,512 tokens: a line of 32,511 bytes fits
    // with its 0. Here only memory bounds it.
    std::string line(sizes::dos_limits ? 32511 : 300000, 'a');
    text_source_set(line);
    tk_reset();
    EXPECT_EQ(scan_line(text_source, tk_put), 0);
    // The length leaves out the final 0.
    EXPECT_EQ(tk_len(tk_data()), line.size());

    // One more byte makes 32,512 characters plus the 0, one token over the limit.
    if (sizes::dos_limits) {
        text_source_set(line + "b");
        tk_reset();
        EXPECT_EQ(scan_line(text_source, tk_put), E_OVERFLOW);
    }

    // A growth that fails in mid-line loses a token; the line must not pass
    // as whole once memory is back.
    tkbuf_fresh();
    tk_reset();
    text_source_set(std::string(300, 'a'));
    enc_fail_at(2);  // the first growth succeeds, the second (at token 257) fails
    // Since scan_line heeds only the answer to the final 0, tk_put has to remember the lost token
    // and refuse that 0 too.
    EXPECT_EQ(scan_line(text_source, tk_put), E_OVERFLOW);
    // The armed failure and the buffer outlive this test, so both are cleared.
    enc_fail_at(0);
    tk_reset();
}

}  // namespace
