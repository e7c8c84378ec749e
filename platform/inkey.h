// Keys of the review, one at a time, from standard input.
#pragma once

#include <string_view>

#include "platform/escseq.h"

// Starts a review's key input: from now on a hangup or a termination request
// makes INKEY report ESC, and the terminal is left as it was found on every
// way out.
void inkey_open();

// Waits for one key and returns it, 0 to 255, without echo. A terminal's key
// sequences arrive as 0 and the PC scan code. End of input, a hangup or a
// termination request give ESC (0x1B). At a terminal, after inkey_redraws(),
// key_redraw may come in place of a key.
int INKEY();

// The signal (SIGTERM, SIGHUP) that ended the review from outside, or 0. A
// hangup of the key terminal is SIGHUP, whether the signal came or not.
int inkey_signal();

// Whether a key is already waiting at the terminal, so that INKEY would
// return at once. What is waiting is decoded to tell: a sequence that is no
// key (one INKEY drops) is no key waiting. Always false when the keys do not
// come from a terminal.
bool key_waiting();

// Whether INKEY would return at once, wherever the keys come from: a key,
// or the end of the input, is already there.
bool input_waiting();

// Bytes that came from the terminal while something else read it (keys
// typed while it was asked a question): INKEY reads them first, in order.
void inkey_unread(std::string_view bytes);

// Other descriptors that INKEY watches while it waits for a key, without
// ever holding a key up. Before each wait, fill may put up to room entries
// into fds and lower *timeout_ms (-1: none); it returns how many it put.
// When the wait ends, serve gets them back with their revents. A null watch
// ends the watching.
struct pollfd;
struct key_watch {
    int (*fill)(pollfd *fds, int room, int *timeout_ms);
    void (*serve)(const pollfd *fds, int n);
};
void inkey_watch(const key_watch *w);

// A decoded key at or above key_ext is an extended key: the PC keyboard
// reports it as 0 followed by its scan code, key - key_ext.
inline constexpr int key_ext = 0x100;

// The PC scan codes of the extended keys that the decoder knows.
namespace scan {
enum : int {
    F1 = 0x3B, F6 = 0x40, F11 = 0x85, F12 = 0x86,
    HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D,
    END = 0x4F, DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53,
    // Shift with an arrow, which the PC does not tell apart from the arrow:
    // here, the arrow's code with the high bit set.
    S_UP = 0xC8, S_LEFT = 0xCB, S_RIGHT = 0xCD, S_DOWN = 0xD0,
};
}

// Calls fn while INKEY waits, each time the program has continued after a
// stop (the terminal may show something else by then).
void inkey_on_resume(void (*fn)());

// What INKEY returns, after inkey_redraws(), in place of a key when the
// terminal may no longer show what was drawn for it: it has changed its size
// (and kept the new one for redraw_settle_ms), or the program has continued
// after a stop. Keys already typed come first; the redraw waits for them.
inline constexpr int key_redraw = 0x200;
inline constexpr int redraw_settle_ms = 60;
void inkey_redraws();

// The screen is about to be drawn for the terminal as it is now: the reasons
// to draw again that came before are met.
void inkey_drawing();

// Decodes the key that begins with the byte first, reading what else it needs
// from in. Returns the key: a byte, key_ext plus a scan code, or -1 when the
// bytes were a sequence that is no key here (an unknown key, a terminal's
// answer), now swallowed whole.
int decode_key(int first, byte_input &in);
