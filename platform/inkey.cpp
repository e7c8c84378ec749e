// Key input. On a terminal, INKEY waits in key mode and turns the terminal's
// key sequences into the PC's two-byte form; from anything else it delivers
// the bytes as they are, so that a review can be scripted.
//
// Sequences known here (ESC is 0x1B; parameters such as "1;5" for a modifier
// are accepted and ignored, but Shift's on an arrow):
//
//	ESC [ A B C D        Up Down Right Left       also ESC O A .. ESC O D
//	ESC [ 1 ; m A .. D   with Shift (m - 1 has bit 1), as S_UP .. S_LEFT
//	ESC [ a b c d        Shift with Up Down Right Left, as rxvt sends them
//	ESC [ H F            Home End                 also ESC O H, ESC O F
//	ESC [ P Q R S        F1 .. F4 (modified)      also ESC O P .. ESC O S
//	ESC [ n ~            1 7 Home, 2 Ins, 3 Del, 4 8 End, 5 PgUp, 6 PgDn,
//	                     11..15 F1..F5, 17..21 F6..F10, 23 F11, 24 F12
//	ESC [ [ A .. E       F1 .. F5 on the Linux console
//
// Any other sequence (platform/escseq reads them whole: CSI, SS3, the strings
// of a terminal's answers, ESC with another byte for a key pressed with Alt)
// is dropped as one unit, and is no key. A lone ESC is the ESC key once
// nothing has followed it for seq_wait_ms.
#include "platform/inkey.h"

#include "platform/handles.h"
#include "platform/tty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace scan;

constexpr int ESC = 0x1B;

// The scan code of ESC [ n ~, or -1.
int tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return HOME;
    case 2: return INS;
    case 3: return DEL;
    case 4: case 8: return END;
    case 5: return PGUP;
    case 6: return PGDN;
    case 23: return F11;
    case 24: return F12;
    }
    if (n >= 11 && n <= 15)
        return F1 + n - 11;
    if (n >= 17 && n <= 21)
        return F6 + n - 17;
    return -1;
}

// The scan code of a sequence that ends in the letter c, or -1.
int letter_key(int c)
{
    switch (c) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    }
    if (c >= 'P' && c <= 'S')
        return F1 + c - 'P';
    return -1;
}

// The code of the arrow with Shift.
int shifted(int arrow)
{
    switch (arrow) {
    case UP: return S_UP;
    case DOWN: return S_DOWN;
    case LEFT: return S_LEFT;
    case RIGHT: return S_RIGHT;
    }
    return arrow;
}

}  // namespace

int decode_key(int first, byte_input &in)
{
    if (first != ESC)
        return first;
    esc_seq s = read_escape(in);
    if (s.kind == 0)
        return ESC;
    if (!s.whole || (s.kind != '[' && s.kind != 'O'))
        return -1;
    const std::string &t = s.text;
    int final_byte = t.back();
    if (s.kind == '[' && t[0] == '[')  // the Linux console's F1 to F5
        return t.size() == 2 && final_byte >= 'A' && final_byte <= 'E' ? key_ext + F1 + final_byte - 'A' : -1;
    if (s.kind == '[' && t.size() == 1 && final_byte >= 'a' && final_byte <= 'd')
        return key_ext + shifted(letter_key(final_byte - 'a' + 'A'));
    // Digits and ';' only: the first number is the key's, a second one its
    // modifier. A private marker or an intermediate byte makes it no key.
    int n = 0, mod = 0, params = 1;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            int &p = params == 1 ? n : mod;
            if (params <= 2 && p < 1000)
                p = p * 10 + (c - '0');
        } else if (c == ';')
            ++params;
        else
            return -1;
    }
    int code = s.kind == '[' && final_byte == '~' ? tilde_key(n) : letter_key(final_byte);
    if (mod >= 2 && ((mod - 1) & 1) && final_byte >= 'A' && final_byte <= 'D')
        code = shifted(code);
    return code < 0 ? -1 : key_ext + code;
}

namespace {

volatile sig_atomic_t ended;  // end of input, a hangup or a termination request
volatile sig_atomic_t ended_by;  // the signal that ended the review, or 0
volatile sig_atomic_t resumed;  // continued after a stop, not yet told
void (*resume_fn)();
volatile sig_atomic_t asks;   // resizes and continues: reasons to draw again
int asks_seen;                // those INKEY has seen
bool redraws_on;
bool redraw_due;              // a redraw is to be given once the size has settled
bool break_on_ask;            // a new reason to draw ends the next read_byte's wait
std::chrono::steady_clock::time_point settled;
int wake[2] = {-1, -1};       // the signal handlers' way into a waiting poll
bool opened;
bool from_tty;
int ready = -1;               // a key decoded already, not yet returned
std::string unread;           // bytes handed back, read before the terminal's
std::size_t unread_at;
int pending_scan = -1;        // the second half of an extended key
const key_watch *watch;       // descriptors watched beside the keys
constexpr int watch_room = 64;

// Sets flag and wakes a waiting poll; safe in a signal handler.
void raise_flag(volatile sig_atomic_t &flag)
{
    int saved_errno = errno;
    flag = 1;
    if (wake[1] >= 0) {
        char b = 0;
        (void)!write(wake[1], &b, 1);
    }
    errno = saved_errno;
}

void on_end_signal(int sig)
{
    if (!ended_by)
        ended_by = sig;
    raise_flag(ended);
}

// Called by the terminal's SIGCONT handler.
void on_continue()
{
    asks = asks + 1;
    raise_flag(resumed);
}

// Called by the terminal's SIGWINCH handler.
void on_resize()
{
    static volatile sig_atomic_t resized;
    asks = asks + 1;
    raise_flag(resized);
}

// How long INKEY may wait before the redraw due is given: -1 for as long as
// it takes, 0 for no time.
int redraw_wait()
{
    if (!redraws_on)
        return -1;
    auto now = std::chrono::steady_clock::now();
    if (asks != asks_seen) {
        asks_seen = asks;
        redraw_due = true;
        settled = now + std::chrono::milliseconds(redraw_settle_ms);
    }
    if (!redraw_due)
        return -1;
    return std::max(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(settled - now).count()));
}

void catch_end_signal(int sig)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
        return;
    struct sigaction act{};
    act.sa_handler = on_end_signal;  // no SA_RESTART: a waiting read is to end
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
}

// Whether the terminal fd has hung up: no more input will ever come from it.
bool hung_up(int fd)
{
    pollfd p = {fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// The next byte of standard input, 0 to 255; -1 when none came within
// timeout_ms (negative: no limit); -2 once the input has ended or the review
// is to end. Reads one byte at a time, so that whatever follows stays in the
// terminal for the next key or the next child.
int read_byte(int timeout_ms)
{
    // Only the wait for a key's first byte is ended by a reason to draw.
    bool may_break = break_on_ask;
    break_on_ask = false;
    if (unread_at < unread.size() && !ended)
        return static_cast<unsigned char>(unread[unread_at++]);
    const auto start = std::chrono::steady_clock::now();
    while (!ended) {
        // What is left of timeout_ms, however often the watch woke us.
        int left = timeout_ms;
        if (timeout_ms > 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            left = std::max(0, timeout_ms - int(spent.count()));
        }
        pollfd fds[2 + watch_room] = {{0, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // A key already there is taken before anything watched is looked at.
        int n = poll(fds, 2, 0);
        int extra = 0;
        if (n == 0 && left != 0) {
            int wait_ms = left;
            if (watch)
                extra = watch->fill(fds + 2, watch_room, &wait_ms);
            n = poll(fds, nfds_t(2 + extra), wait_ms);
            if (extra > 0)
                watch->serve(fds + 2, extra);
            if (n > 0 && !fds[0].revents && !fds[1].revents)
                continue;  // only what was watched
            if (n == 0 && wait_ms != left)
                continue;  // the watch's own time-out
        }
        if (n == 0)
            return -1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents) {
            char drain[16];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
            if (resumed) {
                resumed = 0;
                if (resume_fn)
                    resume_fn();
            }
            if (may_break && asks != asks_seen)
                return -1;
            continue;
        }
        if (fds[0].revents & POLLNVAL)
            break;
        unsigned char c;
        ssize_t got = read(0, &c, 1);
        if (got == 1)
            return c;
        // A viewer may have left the input non-blocking; poll does the waiting.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // End of input, or a hung-up terminal. The system marks a terminal
        // hung up before it sends SIGHUP, so the end may be seen first: it
        // counts as the signal, whichever comes first, or whether it comes.
        if (from_tty && hung_up(0) && !ended_by)
            ended_by = SIGHUP;
        break;
    }
    ended = 1;
    return -2;
}

int next_byte(void *, int timeout_ms) { return read_byte(timeout_ms); }

byte_input keys_in{next_byte, nullptr};  // the terminal's bytes, with those handed back

// The next key from the terminal, as decode_key gives it (-1 for a sequence
// dropped); ESC once the input has ended. wait_ms bounds the wait for its
// first byte; -2 when none came.
int next_key(int wait_ms)
{
    int c = keys_in.next(wait_ms);
    if (c == -1)
        return -2;
    if (c < 0)
        return ESC;
    return decode_key(c, keys_in);
}

}  // namespace

bool key_waiting()
{
    if (!from_tty || ended)
        return false;
    if (pending_scan >= 0 || ready >= 0 || unread_at < unread.size())
        return true;
    pollfd fd = {0, POLLIN, 0};
    if (!keys_in.holding() && !(poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)))
        return false;
    // Decoded in key mode, so that the rest of a sequence begun is read as
    // it comes. Whatever is dropped here never counts as a key typed ahead.
    key_mode keys;
    for (;;) {
        int key = next_key(0);
        if (key == -2 || ended)
            return false;
        if (key >= 0) {
            ready = key;
            return true;
        }
    }
}

void inkey_unread(std::string_view bytes)
{
    unread.erase(0, unread_at);
    unread_at = 0;
    unread += bytes;
}

void inkey_watch(const key_watch *w) { watch = w; }

void inkey_open()
{
    if (opened)
        return;
    opened = true;
    if (fcntl(0, F_GETFD) == -1) {
        ended = 1;  // no standard input at all
        return;
    }
    int p[2];
    if (pipe(p) == 0) {
        // Kept clear of the standard handles, none of which may be open.
        for (int i = 0; i < 2; ++i) {
            wake[i] = off_std_handles(p[i]);
            fcntl(wake[i], F_SETFL, fcntl(wake[i], F_GETFL) | O_NONBLOCK);
        }
    }
    catch_end_signal(SIGTERM);
    catch_end_signal(SIGHUP);
    from_tty = tty_open(0);
    if (from_tty) {
        tty_on_continue(on_continue);
        tty_on_resize(on_resize);
    }
}

void inkey_redraws() { redraws_on = true; }

void inkey_drawing()
{
    asks_seen = asks;
    redraw_due = false;
}

int inkey_signal() { return ended_by; }

void inkey_on_resume(void (*fn)()) { resume_fn = fn; }

int INKEY()
{
    inkey_open();
    if (ended)
        return ESC;
    if (pending_scan >= 0) {
        int code = pending_scan;
        pending_scan = -1;
        return code;
    }
    if (!from_tty) {
        int c = read_byte(-1);
        return c < 0 ? ESC : c;
    }
    int key = ready;
    ready = -1;
    if (key < 0) {
        key_mode keys;
        for (;;) {
            int wait = redraw_wait();
            break_on_ask = redraws_on && !keys_in.holding();
            key = next_key(wait);
            break_on_ask = false;
            if (key >= 0)
                break;
            if (key == -2 && wait == 0) {
                redraw_due = false;
                return key_redraw;
            }
            // -2: settled since, or resized again; -1: no key, dropped
        }
    }
    if (key >= key_ext) {
        pending_scan = key - key_ext;
        return 0;
    }
    return key;
}

bool input_waiting()
{
    if (ended || pending_scan >= 0 || ready >= 0 || keys_in.holding() || unread_at < unread.size())
        return true;
    pollfd fd = {0, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}
