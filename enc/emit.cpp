#include "enc/enc.h"
#include "platform/charset.h"

// Whether c ends a word of substituted text.
static bool is_blank(token c) { return c == ' ' || c == '\t' || c == '\n'; }

// Puts text through sink as plain characters: under Shift-JIS a double-byte
// character as one token, under UTF-8 every byte as a token of its own (the
// matcher reads the characters back from them). With split_lines, each
// newline is put as T_DQ, newline, T_DQ, so that it leaves the double-quoted
// region around it. With mark_words, T_OUT goes before the first character
// of the text and before each one that follows a blank, a tab or a newline,
// so that every word the text begins is known to hold it. Returns 0.
int emit_text(const char *text, sink_fn sink, int how)
{
    bool word_start = true;
    while (int len = charset::char_len(text)) {
        auto b = static_cast<unsigned char>(text[0]);
        token t = b;
        token lead = 0;  // a byte that goes before t on its own
        if (len == 2 && charset::chosen == charset::sjis) {
            t = static_cast<token>(b << 8 | static_cast<unsigned char>(text[1]));
            // A pair with lead byte 0xEB would read as a marker: its two
            // bytes go as single-byte characters instead, as the lexer gives
            // them.
            if (is_marker(t)) {
                lead = b;
                t = static_cast<unsigned char>(text[1]);
            }
        } else {
            len = 1;
        }
        text += len;
        if ((how & mark_words) && word_start && !is_blank(t))
            sink(T_OUT);
        word_start = is_blank(t);
        if (lead)
            sink(lead);
        if ((how & split_lines) && t == '\n') {
            sink(T_DQ);
            sink(t);
            sink(T_DQ);
        } else
            sink(t);
    }
    return 0;
}
