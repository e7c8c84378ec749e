#include "enc/enc.h"
#include "platform/dbcs.h"

int emit_text(const char *text, sink_fn sink, int split)
{
    while (*text) {
        auto b = static_cast<unsigned char>(*text);
        token t = b;
        if (dbcs::char_len(text) == 2)
            t = static_cast<token>(b << 8 | static_cast<unsigned char>(text[1]));
        text += dbcs::char_len(text);
        if (split && t == '\n') {
            sink(T_DQ);
            sink(t);
            sink(T_DQ);
        } else
            sink(t);
    }
    return 0;
}
