// The lexer: bytes of the command line in, tokens out.
//
// Outside double quotes:
//   "        T_DQ, now inside
//   '...'    T_SQ chars T_SQ       (nothing is special in between)
//   `...`    T_BQ chars T_BQ
//   \c       T_ESC c;  \ newline joins two lines
//   $name    T_VAR name T_VAR      (name: a letter or _, then letters, digits, _)
//   ${...}   T_VAR chars T_VAR
//   $d       T_VAR d T_VAR         (one digit)
//   {        T_LBRACE, depth + 1
//   }        T_RBRACE, depth - 1, when depth > 0
//   ,        T_COMMA when depth > 0
//   newline  ends the line
// Inside double quotes the quotes, $ and , act as above; " closes, { and } are
// plain, newline is T_NL, and \ only escapes \ " $ and `, dropping itself.
//
// A blank, tab or newline the source marks as an argument's own (own_byte)
// is a byte of its word wherever it stands: outside double quotes it is put
// escaped (T_ESC c), so it neither separates words nor ends the line, after
// a $ or a \ too; inside quotes, a region or a ${...} it is the character.
//
// Bytes are single characters here: a Shift-JIS trail byte 0x5C is a backslash.

#include "enc/enc.h"

namespace {

source_fn src;
sink_fn out;
int code;
bool in_dq;
int depth;
bool pushed;
int pushback;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The next character: the one given back, else the source's; an argument's
// own byte keeps its mark.
int get()
{
    if (pushed) {
        pushed = false;
        return pushback;
    }
    return src();
}

bool is_own(int c) { return c != -1 && (c & own_byte) != 0; }

// c without the mark of an argument's own byte.
int plain(int c) { return c == -1 ? c : c & 0xFF; }

void put(int c) { out(static_cast<token>(c)); }

// An argument's own blank, tab or newline: a byte of its word.
void put_own(int c)
{
    if (!in_dq)
        put(T_ESC);
    put(plain(c));
}

// After a backslash.
void escape()
{
    int c = get();
    if (c == -1) {
        code = E_BACKSLASH;
        return;
    }
    bool own = is_own(c);
    c = plain(c);
    if (!in_dq) {
        // A newline of the argument's own is escaped, not joined away.
        if (c != '\n' || own) {
            put(T_ESC);
            put(c);
        }
        return;
    }
    if (c != '\\' && c != '"' && c != '$' && c != '`')
        put('\\');
    put(c);
}

// After a single quote or a back quote q: the region up to the next q.
void region(int q)
{
    token m = q == '\'' ? T_SQ : T_BQ;
    put(m);
    for (;;) {
        int c = plain(get());
        if (c == -1) {
            code = q == '\'' ? E_SQUOTE : E_BQUOTE;
            return;
        }
        if (c == q)
            break;
        put(c);
    }
    put(m);
}

// After a dollar.
void variable()
{
    int c = get();
    if (c == -1) {
        put('$');
    } else if (is_own(c)) {
        put('$');
        put_own(c);
    } else if (c == '{') {
        put(T_VAR);
        while ((c = plain(get())) != '}') {
            if (c == -1) {
                code = E_BRACE;
                return;
            }
            put(c);
        }
        put(T_VAR);
    } else if (is_letter(c) || c == '_') {
        put(T_VAR);
        do {
            put(c);
            c = get();
        } while (is_letter(c) || is_digit(c) || c == '_');
        if (c != -1) {
            pushed = true;
            pushback = c;
        }
        put(T_VAR);
    } else if (is_digit(c)) {
        put(T_VAR);
        put(c);
        put(T_VAR);
    } else {
        put('$');
        put(c);
    }
}

}  // namespace

int scan_line(source_fn source, sink_fn sink)
{
    src = source;
    out = sink;
    code = E_OK;
    in_dq = false;
    depth = 0;
    pushed = false;

    int c = 0;
    while (code == E_OK) {
        c = get();
        if (is_own(c)) {
            put_own(c);
            continue;
        }
        if (c == -1 || (c == '\n' && !in_dq))
            break;
        switch (c) {
        case '"':
            put(T_DQ);
            in_dq = !in_dq;
            break;
        case '\'':
        case '`':
            region(c);
            break;
        case '\\':
            escape();
            break;
        case '$':
            variable();
            break;
        case '{':
            if (in_dq)
                put(c);
            else {
                ++depth;
                put(T_LBRACE);
            }
            break;
        case '}':
            if (!in_dq && depth > 0) {
                --depth;
                put(T_RBRACE);
            } else
                put(c);
            break;
        case ',':
            put(depth > 0 ? T_COMMA : c);
            break;
        case '\n':
            put(T_NL);
            break;
        default:
            put(c);
        }
    }
    if (code == E_OK && c == -1 && in_dq)
        code = E_DQUOTE;
    if (code == E_OK && out(0) < 0)
        code = E_OVERFLOW;
    return code;
}
