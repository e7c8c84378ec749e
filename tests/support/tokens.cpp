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

void tkbuf_fresh()
{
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
    if (source_pos < source_text.size())
        return static_cast<unsigned char>(source_text[source_pos++]);
    if (source_pos++ > source_text.size())
        ++calls_after_end;
    return -1;
}

int text_source_calls() { return calls; }

int text_source_calls_after_end() { return calls_after_end; }
