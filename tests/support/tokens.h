// Token strings for tests: built from readable pieces, compared through
// tk_show, and a character source over a text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "enc/enc.h"

// A piece of a token string: one token (a marker, a character, a byte value),
// or a text whose every byte becomes a character token.
struct tk_piece {
    tk_piece(token t) : tokens{t} {}
    tk_piece(const char *text);
    std::vector<token> tokens;
};

// The pieces in order followed by the terminating 0:
// tks({T_LBRACE, "a", T_COMMA, "b", T_RBRACE, 0x95}).
std::vector<token> tks(std::initializer_list<tk_piece> pieces);

// tk_show of a 0-terminated token string held in a vector.
std::string tks_show(const std::vector<token> &s);

// A token string written as text, for stage tests: a blank is T_SEP, " and '
// the quote markers, \ is T_ESC, a newline T_NL, { } and , the brace markers,
// and % makes the character after it a plain one (%\ a backslash, %  a blank).
std::vector<token> tk_text(std::string_view text);

// A sink that records what a stage writes; from its nth call on (0: never)
// it refuses every token, as a full buffer does.
extern std::vector<token> sunk;
void sink_reset(long fail_from = 0);
int sink_record(token t);

// Frees tkbuf's block and clears its record, as before the first tk_reset.
void tkbuf_fresh();

// A character source over a copy of `text`: its bytes, then -1 on every call.
void text_source_set(std::string_view text);
int text_source();
// Calls of text_source since the last text_source_set, and how many of them
// came after the first -1.
int text_source_calls();
int text_source_calls_after_end();
