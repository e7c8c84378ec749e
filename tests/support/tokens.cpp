/*
 * Builds 0-terminated token vectors from pieces or marked-up text, and supplies both ends of a
 * stage under test: a source of bytes and a sink for tokens. Source and sink keep their state in
 * file-level variables. Each must be set anew before a run, or positions, counts and tokens carry
 * over from the last one.
 */
#include "tests/support/tokens.h"

tk_piece::tk_piece(const char *text)
{
    for (; *text; ++text)
        tokens.push_back(static_cast<unsigned char>(*text));
}

std::vector<token> tks(std::initializer_list<tk_piece> pieces)
{
    std::vector<token> s;
    for (const tk_piece &p : pieces)
        s.insert(s.end(), p.tokens.begin(), p.tokens.end());
    s.push_back(0);
    return s;
}

std::string tks_show(const std::vector<token> &s) { return tk_show(s.data()); }

std::vector<token> tk_text(std::string_view text)
{
    std::vector<token> v;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case ' ': v.push_back(T_SEP); break;
        case '"': v.push_back(T_DQ); break;
        case '\'': v.push_back(T_SQ); break;
        case '\\': v.push_back(T_ESC); break;
        case '\n': v.push_back(T_NL); break;
        case '{': v.push_back(T_LBRACE); break;
        case '}': v.push_back(T_RBRACE); break;
        case ',': v.push_back(T_COMMA); break;
        case '%':
            // Takes the next byte unmapped, so %% gives a plain %; a % that ends the text adds
            // nothing.
            if (++i < text.size())
                v.push_back(static_cast<unsigned char>(text[i]));
            break;
        default: v.push_back(static_cast<unsigned char>(text[i]));
        }
    }
    v.push_back(0);
    return v;
}

std::vector<token> sunk;
static long sink_calls, sink_fail_from;

void sink_reset(long fail_from)
{
    sunk.clear();
    sink_calls = 0;
    sink_fail_from = fail_from;
}

int sink_record(token t)
{
    // With sink_fail_from 3, two tokens are recorded and the third and later calls return -1,
    // leaving sunk as it was. At 0 the calls are not even counted.
    if (sink_fail_from && ++sink_calls >= sink_fail_from)
        return -1;
    sunk.push_back(t);
    return 0;
}

void tkbuf_fresh()
{
    // Must come before the assignment, which overwrites the only pointer used here to reach the
    // block.
    enc_free(tkbuf.g.data);
    tkbuf = token_buffer{};
}

static std::string source_text;
static std::size_t source_pos;
static int calls;
static int calls_after_end;

void text_source_set(std::string_view text)
{
    source_text = text;
    source_pos = 0;
    calls = 0;
    calls_after_end = 0;
}

int text_source()
{
    ++calls;
    // The cast keeps a byte 0xFF at 255, distinct from the -1 that marks the end.
    if (source_pos < source_text.size())
        return static_cast<unsigned char>(source_text[source_pos++]);
    // The position steps past the end on the first -1, so only later calls count: for "ab", call 3
    // returns the first -1 and call 4 makes calls_after_end 1.
    if (source_pos++ > source_text.size())
        ++calls_after_end;
    return -1;
}

int text_source_calls() { return calls; }

int text_source_calls_after_end() { return calls_after_end; }
