#include "platform/escseq.h"

namespace {

constexpr int ESC = 0x1B;
constexpr int BEL = 0x07;

bool is_final(int c) { return c >= 0x40 && c <= 0x7E; }
bool is_param(int c) { return c >= 0x20 && c <= 0x3F; }

// A byte that cut a sequence short and cannot belong to one begins what
// follows; a printable one was part of the broken sequence.
void cut_by(int c, byte_input &in)
{
    if (c >= 0 && (c < 0x20 || c > 0x7E))
        in.hand_back(c);
}

// CSI and SS3: parameters and intermediates up to a final byte.
void read_control(esc_seq &s, byte_input &in)
{
    while (s.text.size() < seq_max) {
        int c = in.next(seq_wait_ms);
        if (is_final(c)) {
            s.text += char(c);
            // The Linux console's ESC [ [ A: the '[' is no final byte there.
            if (!(s.kind == '[' && s.text == "["))
                s.whole = true;
            else if (int f = in.next(seq_wait_ms); is_final(f)) {
                s.text += char(f);
                s.whole = true;
            } else
                cut_by(f, in);
            return;
        }
        if (!is_param(c)) {
            cut_by(c, in);
            return;
        }
        s.text += char(c);
    }
}

// DCS, OSC, APC, PM, SOS: any bytes up to BEL or ESC backslash.
void read_string(esc_seq &s, byte_input &in)
{
    while (s.text.size() < seq_string_max) {
        int c = in.next(seq_wait_ms);
        if (c < 0)
            return;
        if (c == BEL) {
            s.whole = true;
            return;
        }
        if (c == ESC) {
            // The string terminator; an ESC with anything else ends the string
            // and begins what follows. Never the ESC key: it was a terminal's.
            int t = in.next(seq_wait_ms);
            if (t == '\\')
                s.whole = true;
            else if (t >= 0) {
                in.hand_back(t);
                in.hand_back(ESC);
            }
            return;
        }
        s.text += char(c);
    }
}

}  // namespace

esc_seq read_escape(byte_input &in)
{
    esc_seq s;
    int c = in.next(seq_wait_ms);
    if (c < 0)
        return s;
    if (c == ESC) {
        in.hand_back(c);
        return s;
    }
    s.kind = c;
    switch (c) {
    case '[':
    case 'O':
        read_control(s, in);
        break;
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X':
        read_string(s, in);
        break;
    default:
        s.whole = true;
    }
    return s;
}
