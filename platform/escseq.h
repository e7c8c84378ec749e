// Escape sequences as a terminal sends them, each read whole: the sequences
// of its keys and its answers to a program's queries alike. After ESC (0x1B):
//
//	[ p* f      CSI: parameter and intermediate bytes p (0x20 to 0x3F), then
//	            a final byte f (0x40 to 0x7E); ESC [ [ f is the Linux
//	            console's F1 to F5, one byte more
//	O p* f      SS3, read as CSI is
//	P ] _ ^ X   DCS, OSC, APC, PM, SOS: a string of any bytes up to BEL or
//	            ESC \ (an ESC inside one ends it)
//	ESC         the ESC key, the second ESC beginning what follows
//	c           any other byte: c typed with Alt
//
// Nothing within seq_wait_ms after ESC makes it the ESC key; silence within
// a sequence, a byte it cannot hold, or its bound cut it short.
#pragma once

#include <string>

// How long a byte of a sequence may keep the reader waiting, and so how long
// a lone ESC waits before it counts as the ESC key.
inline constexpr int seq_wait_ms = 50;

// The most bytes a sequence may hold after its introducer: a CSI or SS3
// (answers to queries run to a few dozen), and a string.
inline constexpr std::size_t seq_max = 256;
inline constexpr std::size_t seq_string_max = 4096;

// A source of input bytes: the next one, 0 to 255, or a negative value when
// none came within timeout_ms.
using byte_source = int (*)(void *ctx, int timeout_ms);

// Input taken a byte at a time from a source. A reader that has read past the
// end of what it reads hands those bytes back (at most two: an ESC and the
// byte after it); they come first.
struct byte_input {
    byte_source source;
    void *ctx;
    int n = 0;                  // bytes handed back
    unsigned char back[2] = {};

    int next(int timeout_ms) { return n > 0 ? take() : source(ctx, timeout_ms); }
    bool holding() const { return n > 0; }
    void hand_back(int c)
    {
        if (n < 2) {
            back[1] = back[0];
            back[0] = static_cast<unsigned char>(c);
            ++n;
        }
    }

private:
    int take()
    {
        int c = back[0];
        back[0] = back[1];
        --n;
        return c;
    }
};

struct esc_seq {
    // '[' CSI, 'O' SS3, 'P' DCS, ']' OSC, '_' APC, '^' PM, 'X' SOS; another
    // byte: ESC followed by that byte; 0: ESC alone.
    int kind = 0;
    // It ended as its kind ends (final byte, BEL or ESC \), not cut short.
    bool whole = false;
    // CSI and SS3: the bytes after the introducer, the final byte last. A
    // string: its bytes before the terminator.
    std::string text;
};

// Reads the sequence whose ESC has just been read from in, waiting at most
// seq_wait_ms for each byte. Bytes read past its end (a byte that cut it
// short and begins what follows) are handed back to in.
esc_seq read_escape(byte_input &in);
