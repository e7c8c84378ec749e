#include "enc/enc.h"
#include "platform/charset.h"

// Puts text through sink as plain characters: under Shift-JIS a double-byte
// character as one token, under UTF-8 every byte as a token of its own (the
// matcher reads the characters back from them). With split, each newline is
// put as T_DQ, newline, T_DQ, so that it leaves the double-quoted region
// around it. Returns 0.
int emit_text(const char *text, sink_fn sink, int split)
{
    while (int len = charset::char_len(text)) {
        auto b = static_cast<unsigned char>(text[0]);
        token t = b;
        if (len == 2 && charset::chosen == charset::sjis) {
            t = static_cast<token>(b << 8 | static_cast<unsigned char>(text[1]));
            // A pair with lead byte 0xEB would read as a marker: its two
            // bytes go as single-byte characters instead, as the lexer gives
            // them.
            if (is_marker(t)) {
                sink(b);
                t = static_cast<unsigned char>(text[1]);
            }
        } else {
            len = 1;
        }
        text += len;
        if (split && t == '\n') {
            sink(T_DQ);
            sink(t);
            sink(T_DQ);
        } else
            sink(t);
    }
    return 0;
}
