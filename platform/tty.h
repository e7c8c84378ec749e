// The terminal that keys come from. Its settings as found when the review
// starts are put back on every way out; key mode is entered and left here and
// nowhere else.
#pragma once

#include <termios.h>

// Takes fd as the key terminal when it is one: remembers its settings and file
// status flags, puts them back at exit and before the program dies of a
// signal, and then discards the input still waiting there, so that keys typed
// past the end of a review never reach the shell. Returns whether fd is a
// terminal. Only the first call counts.
bool tty_open(int fd);

// Has f called (it must be safe in a signal handler) when a signal is about
// to end the program, after the terminal is put back.
void tty_at_fatal(void (*f)());

// Puts the settings and flags found by tty_open back, where they differ from
// the current ones, and leaves the alternate screen. Safe to call from a
// signal handler.
void tty_restore();

// The terminal's alternate screen, as less and fzf use it, written to out_fd
// (the terminal): on takes it (cleared), off gives the screen it hid back as
// it was. While it is on, every way out gives that screen back too (exit, a
// signal that ends the program, a stop, whatever the key mode), and a
// continue after a stop takes the alternate screen again, cleared: what it
// showed is to be drawn again.
void tty_alt_screen(int out_fd, bool on);

// Calls fn from the SIGCONT handler, after key mode is set again, each time
// the program continues after a stop. fn must be async-signal-safe.
void tty_on_continue(void (*fn)());

// Calls fn from the SIGWINCH handler each time the terminal changes its size.
// fn must be async-signal-safe.
void tty_on_resize(void (*fn)());

// How many times the terminal has changed its size since tty_open, for what
// was made for one size.
int tty_resizes();

// Stops the program as Ctrl-Z at a shell's terminal would: puts the settings
// found by tty_open back and sends SIGTSTP to its process group. Returns
// once the program has been continued: true then, false when it was not
// stopped (no key terminal, SIGTSTP ignored, or a process group that no
// job-control shell watches, an orphan, which the system does not stop; a
// session's leader never has one, and is left as it is).
bool tty_suspend();

// Key mode for as long as it lives: no echo, no line editing, no signals from
// the keyboard, input bytes as they come. It is derived from the settings the
// terminal has when it starts (a viewer may have changed them) and puts those
// back when it ends. Pending input is never flushed, either way (only the
// program's end discards it). A stop (SIGTSTP) while it is on puts the
// settings found by tty_open back first; when the program continues, key mode
// is set again.
struct key_mode {
    key_mode();
    ~key_mode();
    key_mode(const key_mode &) = delete;
    key_mode &operator=(const key_mode &) = delete;

private:
    termios saved;
    bool on = false;
};

// The key-mode form of settings t.
termios key_settings(termios t);

// Whether two settings agree in everything a program can set.
bool same_settings(const termios &a, const termios &b);

// Whether standard input is the controlling terminal, of this program's own
// session: the keys come from a person at it. Keys from anywhere else (a
// pipe, a file, another terminal) must never stop the program nor become
// commands.
bool keys_from_person();

// A new descriptor (3 or above, closed on exec) on the controlling terminal,
// for reading and writing, when keys_from_person(). Otherwise -1.
int open_key_terminal();
