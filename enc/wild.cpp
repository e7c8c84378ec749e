// Wildcard compilation: the last stage that sees quotes and escapes.
//
// Outside brackets an unquoted * becomes T_STAR, ? becomes T_QMARK, and
// [...] becomes a compiled set:
//
//   set:   '[' ['^'] [']'] item* ']'
//   item:  c | c '-' c          (a range: T_RANGE, low, high)
//        | '[:' name ':]'       (a class: T_CLASS, its number)
//   out:   T_SET or T_NSET, count of item tokens, items
//
// A ']' first (after '[' or '^') is a member; a '-' after a single member
// makes a range with whatever character follows, ']' included. A character
// is one token, or under UTF-8 the byte tokens of a well-formed sequence,
// which the matcher reads back as one. A class name is one of
// charset::class_names; other letters between '[:' and ':]' are an error
// (E_CLASS), and a '[' that begins no '[:' letters ':]' is a member. A
// set holds at most 61 items counted in characters, a range three, a class
// one, however many tokens they take.
//
// Escapes and quotes are resolved here and their markers dropped, the
// markers of a single-quoted region inside a double-quoted one included, so
// no quote marker reaches the collection; T_NL, which only ever stands for a
// quoted newline, becomes a newline wherever it is. Inside brackets an escaped or quoted character is
// a plain member: it never closes the set, never makes a range (though it
// may be a bound of one) and never negates. So the closing ']' always stands
// outside quotes, and a region that opens between the brackets ends before
// the set does: in [a"]"] the quoted ']' is a member and the last one closes.
//
// A set whose word ends before its ']' is written back as text, as if its
// '[' were an ordinary character.
//
// The T_OUT markers of a word, wherever they stand, come out as one T_OUT at
// its end, before its T_SEP.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "enc/enc.h"
#include "platform/charset.h"

// The scratch area of one set, in places (its marker, its count, its items,
// a 0 after them; see compile_set): a limit of the syntax, the same in every
// build.
static constexpr std::size_t set_area = 64;

// Whether t ends a word.
static bool ends_word(token t) { return t == 0 || t == T_SEP; }

// Whether t opens or closes a quoted region.
static bool is_quote(token t) { return t == T_SQ || t == T_DQ; }

// The character a token inside quotes stands for.
static token quoted_char(token t) { return t == T_NL ? token{'\n'} : t; }

// Whether the word being written holds a T_OUT, still to be put at its end.
static bool output_word;

// Ends the word being written: its T_OUT, then end (T_SEP, or 0 for the
// string's end). Returns what the sink returned for end.
static int end_word(token end, sink_fn sink)
{
    if (output_word)
        sink(T_OUT);
    output_word = false;
    return sink(end);
}

// Writes the quoted region whose opening marker is at p; returns the position
// after its closing marker, or the terminator when that comes first.
//
// A quote that one brace alternative opens is closed by the next marker of
// its kind, which may lie in a later word: the region then holds T_SEP, and
// the T_ESC of an escape written in another alternative, which stands for
// its character here too.
static const token *copy_region(const token *p, sink_fn sink)
{
    token quote = *p++;
    for (; *p && *p != quote; ++p)
        if (*p == T_OUT)
            output_word = true;
        else if (*p == T_SEP)
            end_word(T_SEP, sink);
        else if (!is_quote(*p) && *p != T_ESC)
            sink(quoted_char(*p));
    return *p ? p + 1 : p;
}

// Writes the element at p as plain text (an escaped character, a quoted
// region or a single token); returns the position after it.
static const token *copy_plain(const token *p, sink_fn sink)
{
    if (*p == T_ESC) {
        if (!p[1])
            return p + 1;
        sink(p[1]);
        return p + 2;
    }
    if (is_quote(*p))
        return copy_region(p, sink);
    if (*p == T_OUT)
        output_word = true;
    else if (*p == T_SEP)
        end_word(T_SEP, sink);
    else
        sink(quoted_char(*p));
    return p + 1;
}

// Writes the word from p on as plain text; returns the T_SEP or terminator
// that ends it.
static const token *copy_text(const token *p, sink_fn sink)
{
    while (!ends_word(*p))
        p = copy_plain(p, sink);
    return p;
}

// A reader of the characters between brackets, quotes and escapes resolved.
struct set_reader {
    const token *p;
    token quote;  // the marker of the region the reader is in, or 0
};

struct set_char {
    token c;   // the character, or 0 or T_SEP at the end of the word
    bool lit;  // escaped or quoted
};

// The next character of the set; the end of the word is not stepped over.
static set_char next_char(set_reader &r)
{
    for (;;) {
        token t = *r.p;
        if (ends_word(t))
            return {t, false};
        ++r.p;
        if (t == T_OUT) {
            output_word = true;
        } else if (r.quote) {
            if (t == r.quote)
                r.quote = 0;
            else if (!is_quote(t) && t != T_ESC)
                return {quoted_char(t), true};
        } else if (is_quote(t)) {
            r.quote = t;
        } else if (t == T_ESC) {
            if (ends_word(*r.p))
                return {*r.p, false};
            return {*r.p++, true};
        } else if (t == T_NL) {
            // A quoted newline that a brace alternative took out of its quotes.
            return {'\n', true};
        } else {
            return {t, false};
        }
    }
}

// The tokens of the character that c, just read from r, begins: c alone, or
// under UTF-8 the whole well-formed sequence it leads, read on from r.
// Returns how many were put in out.
static int whole_char(set_reader &r, set_char c, token out[4])
{
    out[0] = c.c;
    if (charset::chosen != charset::utf8 || c.c < 0xC2 || c.c > 0xF4)
        return 1;
    set_reader after[4] = {r};
    int k = 1;
    for (; k < 4; ++k) {
        set_char d = next_char(r);
        if (ends_word(d.c))
            break;
        out[k] = d.c;
        after[k] = r;
    }
    int n = charset::utf8_len(out, static_cast<std::size_t>(k));
    r = after[n - 1];
    return n;
}

// The message of the last unknown class.
static char class_message[64] = "unknown class";

const char *unknown_class_message() { return class_message; }

// Keeps the name of an unknown class, len letters at name, for its message.
static void note_unknown_class(const char *name, std::size_t len)
{
    constexpr std::size_t shown = 24;
    std::string_view n(name, len < shown ? len : shown);
    std::snprintf(class_message, sizeof class_message, "unknown class [:%.*s%s:]", static_cast<int>(n.size()),
                  n.data(), len > shown ? "..." : "");
}

static bool is_letter(token t) { return (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z'); }

// Whether the unquoted '[' just read from r begins a class, '[:' name ':]'
// with a name of letters, all unquoted. If it does, r moves past it and *k
// gets its number, 0 for a name that is no class (its letters go to
// *name, *len). Otherwise the '[' is a member.
static bool read_class(set_reader &r, unsigned *k, char *name, std::size_t size, std::size_t *len)
{
    set_reader q = r;
    set_char c = next_char(q);
    if (c.c != ':' || c.lit)
        return false;
    std::size_t n = 0;
    for (c = next_char(q); !c.lit && is_letter(c.c); c = next_char(q)) {
        if (n < size)
            name[n] = static_cast<char>(c.c);
        ++n;
    }
    if (n == 0 || c.c != ':' || c.lit)
        return false;
    c = next_char(q);
    if (c.c != ']' || c.lit)
        return false;
    r = q;
    *len = n;
    *k = n <= size ? charset::class_named(name, n) : 0;
    return true;
}

// Compiles the set whose '[' is at lb and writes it, or writes the word as
// text when the set is unterminated; returns where the main loop goes on,
// or null with *code 9 when the set does not fit the scratch area, or 12
// when a closed set names an unknown class.
//
// The area is counted in places: the kind, the count, one for each
// character of a member or a bound, one for a range's marker and one for a
// class, and the 0 after the items. A character takes several tokens under
// UTF-8 and a class two, so the tokens have room of their own.
static const token *compile_set(const token *lb, sink_fn sink, int *code)
{
    token area[set_area * 4];
    std::size_t n = 0;       // tokens in area
    std::size_t places = 0;  // places taken
    auto take = [&]() {
        if (places == set_area) {
            *code = E_SETSIZE;
            return false;
        }
        ++places;
        return true;
    };
    auto put = [&](token t) {
        if (take())
            area[n++] = t;
    };

    set_reader r{lb + 1, 0};
    set_char c = next_char(r);
    if (c.c == '^' && !c.lit) {
        put(T_NSET);
        c = next_char(r);
    } else
        put(T_SET);
    put(0);
    // A member is one character: under UTF-8 it may take several tokens.
    token units[4];
    auto put_char = [&](set_char ch) {
        int k = whole_char(r, ch, units);
        if (!take())
            return;
        for (int i = 0; i < k; ++i)
            area[n++] = units[i];
    };
    bool single = false;  // the last item is a single member
    std::size_t last = 0;  // where that member begins in area
    char unknown[32];      // the name of an unknown class
    std::size_t unknown_len = 0;
    if (c.c == ']') {
        last = n;
        put(c.c);
        single = true;
        c = next_char(r);
    }
    while (!*code && !ends_word(c.c) && !(c.c == ']' && !c.lit)) {
        unsigned k;
        char name[sizeof unknown];
        std::size_t len;
        if (c.c == '-' && !c.lit && single) {
            c = next_char(r);
            if (ends_word(c.c))
                break;
            // The single member becomes the low bound, behind a T_RANGE.
            if (!take())
                break;
            std::memmove(area + last + 1, area + last, (n - last) * sizeof(token));
            area[last] = T_RANGE;
            ++n;
            put_char(c);
            single = false;
        } else if (c.c == '[' && !c.lit && read_class(r, &k, name, sizeof name, &len)) {
            if (k == 0 && unknown_len == 0) {
                std::memcpy(unknown, name, len < sizeof unknown ? len : sizeof unknown);
                unknown_len = len;
            }
            if (take()) {
                area[n++] = T_CLASS;
                area[n++] = static_cast<token>(k);
            }
            single = false;
        } else {
            last = n;
            put_char(c);
            single = true;
        }
        c = next_char(r);
    }
    if (*code)
        return nullptr;
    if (ends_word(c.c))
        return copy_text(lb, sink);
    if (!take())
        return nullptr;
    if (unknown_len) {
        note_unknown_class(unknown, unknown_len);
        *code = E_CLASS;
        return nullptr;
    }
    area[1] = static_cast<token>(n - 2);
    for (std::size_t i = 0; i < n; ++i)
        sink(area[i]);
    return r.p;
}

int compile_wild(const token *s, sink_fn sink)
{
    int code = E_OK;
    output_word = false;
    for (const token *p = s; *p;) {
        if (*p == '*') {
            sink(T_STAR);
            ++p;
        } else if (*p == '?') {
            sink(T_QMARK);
            ++p;
        } else if (*p == '[') {
            p = compile_set(p, sink, &code);
            if (!p)
                return code;
        } else
            p = copy_plain(p, sink);
    }
    return end_word(0, sink) < 0 ? E_OVERFLOW : E_OK;
}
