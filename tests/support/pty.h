// Children on a pseudo-terminal of their own, for the tests of key input and
// of the whole program at a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

struct pty_child {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;      // the test's own handle on the terminal, for its settings
    std::string screen;  // everything the terminal has shown so far
    int status = -1;     // the wait status, once the child has ended
    termios found{};     // the terminal's settings before any child could change them
    // A terminal that answers queries: each time one of these queries is
    // shown, its answer is typed, as soon as the screen is read.
    std::vector<std::pair<std::string, std::string>> answers;
    std::size_t asked_to = 0;  // the screen before this has been answered
};

// Starts body in a child that leads a new session with a new pseudo-terminal
// as its controlling terminal and as its standard input, output and error;
// the value of body is the child's exit code (body may also exec). The
// terminal starts in the system's usual settings, SIGINT and SIGQUIT at their
// defaults.
pty_child pty_start(const std::function<int()> &body);

// A pseudo-terminal with no child on it, which is no process's controlling
// terminal: its slave may be a child's standard input beside the terminal of
// its own. pty_send, pty_wait_keymode, pty_settings and pty_close serve it.
pty_child pty_open();

// The waits below give up after half a minute unless told otherwise: long
// enough for a loaded machine, and never reached by a test that passes.

// Types bytes on the terminal.
void pty_send(pty_child &p, std::string_view bytes);

// Waits until the child has the terminal in key mode (no canonical input),
// showing output meanwhile. Returns false after timeout_ms.
bool pty_wait_keymode(pty_child &p, int timeout_ms = 30000);

// Waits until text has been shown after offset `from` of the screen. Returns
// the offset just past it, or std::string::npos after timeout_ms.
std::size_t pty_wait_text(pty_child &p, std::string_view text, std::size_t from = 0, int timeout_ms = 30000);

// Waits for the child to end and returns its wait status; after timeout_ms
// kills it and returns -1.
int pty_wait_exit(pty_child &p, int timeout_ms = 30000);

// Waits until the child is stopped (by SIGSTOP, say). Returns false after
// timeout_ms.
bool pty_wait_stopped(const pty_child &p, int timeout_ms = 30000);

// The terminal's current settings.
termios pty_settings(const pty_child &p);

// Hangs the terminal up: closes the master side.
void pty_hangup(pty_child &p);

// For the body of pty_start: standard output into the file out (made anew),
// the terminal cols columns wide and 24 rows high unless cols is negative,
// then words run (words[0] a path). Returns 127 when any of it fails.
int pty_exec(const std::string &out, const std::vector<std::string> &words, int cols = -1);

// Kills the child if it still runs and closes both sides.
void pty_close(pty_child &p);

// A program at a pseudo-terminal as a test watches it: the terminal, its
// settings as found, and how much of the screen the test has looked at. The
// fixture that holds it closes p itself, before its scratch folder goes.
struct pty_watch {
    pty_child p;
    termios before{};
    std::size_t seen = 0;  // how much of the screen the test has looked at

    // Waits for text on the screen after what was seen so far.
    bool shown(const std::string &text);
    // Waits for a viewer to show "VIEW name" and the program to wait for a key.
    bool showing(const std::string &name);
    // Waits for the end; returns the exit code, or 128 plus a signal.
    int ended();
    // Whether the terminal's settings are again those it had before.
    bool terminal_as_found() const;
};
