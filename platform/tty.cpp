#include "platform/tty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/handles.h"

namespace {

int tty_fd = -1;
termios found;
int found_flags;
termios keys;  // the settings of key mode, while it is on
volatile sig_atomic_t in_key_mode;
volatile sig_atomic_t continues;  // how often the program has continued after a stop
void (*continue_fn)();
volatile sig_atomic_t resizes;    // how often the terminal has changed its size
void (*resize_fn)();
void (*volatile at_fatal)();
int alt_fd = -1;                // where the alternate screen is written
volatile sig_atomic_t alt_on;   // the alternate screen is wanted
volatile sig_atomic_t alt_away; // and was given up for a stop or the way out

// Signals whose default action ends the process; while they are at their
// default, their handler puts the terminal back first. SIGPIPE is left out:
// nothing is written in key mode, and the output's own error handling needs it.
const int fatal_signals[] = {
    SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
};

void alt_write(bool on)
{
    static const char take[] = "\033[?1049h", give[] = "\033[?1049l";
    const char *s = on ? take : give;
    std::size_t n = on ? sizeof take - 1 : sizeof give - 1;
    while (n > 0) {
        ssize_t put = write(alt_fd, s, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;  // a terminal that has gone away
        s += put;
        n -= std::size_t(put);
    }
}

// Gives the shell's screen back; safe in a signal handler.
void alt_leave()
{
    if (alt_on && !alt_away) {
        alt_away = 1;
        alt_write(false);
    }
}

// Puts the terminal back and discards the keys still waiting there; safe in
// a signal handler.
void tty_leave()
{
    tty_restore();
    if (tty_fd >= 0)
        tcflush(tty_fd, TCIFLUSH);
}

void die_restored(int sig)
{
    tty_leave();
    if (at_fatal)
        at_fatal();
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Blocked until the handler returns; then it ends the process as if no
    // handler had been there. A fault repeats its instruction and ends it too.
    raise(sig);
}

// Back from a stop, the shell may have put the terminal into its own mode.
void resume_key_mode(int)
{
    int saved_errno = errno;
    continues = continues + 1;
    if (in_key_mode)
        tcsetattr(tty_fd, TCSANOW, &keys);
    if (alt_on && alt_away) {
        alt_away = 0;
        alt_write(true);
    }
    if (continue_fn)
        continue_fn();
    errno = saved_errno;
}

void note_resize(int)
{
    int saved_errno = errno;
    resizes = resizes + 1;
    if (resize_fn)
        resize_fn();
    errno = saved_errno;
}

// A stop from outside while in key mode: the shell gets the terminal as it
// was found, and key mode comes back with SIGCONT.
void stop_restored(int sig)
{
    int saved_errno = errno;
    if (in_key_mode)
        tty_restore();
    alt_leave();
    struct sigaction dfl{}, mine;
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(sig);  // stopped here until continued
    sigaction(sig, &mine, nullptr);
    errno = saved_errno;
}

void catch_signals()
{
    struct sigaction tstp{}, old;
    tstp.sa_handler = stop_restored;
    sigemptyset(&tstp.sa_mask);
    tstp.sa_flags = SA_RESTART;
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
        sigaction(SIGTSTP, &tstp, nullptr);

    struct sigaction cont{};
    cont.sa_handler = resume_key_mode;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, nullptr);

    struct sigaction winch{};
    winch.sa_handler = note_resize;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;  // a wait for a key is woken all the same
    sigaction(SIGWINCH, &winch, nullptr);

    struct sigaction act{};
    act.sa_handler = die_restored;
    sigemptyset(&act.sa_mask);
    for (int sig : fatal_signals)
        sigaddset(&act.sa_mask, sig);
    for (int sig : fatal_signals) {
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
            sigaction(sig, &act, nullptr);
    }
}

}  // namespace

bool same_settings(const termios &a, const termios &b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return false;
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            return false;
    return cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool tty_open(int fd)
{
    static bool opened;
    if (opened)
        return tty_fd >= 0;
    opened = true;
    if (!isatty(fd) || tcgetattr(fd, &found) != 0)
        return false;
    found_flags = fcntl(fd, F_GETFL);
    tty_fd = fd;
    std::atexit(tty_leave);
    catch_signals();
    return true;
}

void tty_at_fatal(void (*f)()) { at_fatal = f; }

void tty_restore()
{
    if (tty_fd < 0)
        return;
    int saved_errno = errno;
    termios now;
    if (tcgetattr(tty_fd, &now) == 0 && !same_settings(now, found))
        tcsetattr(tty_fd, TCSANOW, &found);
    int flags = fcntl(tty_fd, F_GETFL);
    if (flags != -1 && found_flags != -1 && flags != found_flags)
        fcntl(tty_fd, F_SETFL, found_flags);
    alt_leave();
    errno = saved_errno;
}

void tty_alt_screen(int out_fd, bool on)
{
    int saved_errno = errno;
    if (on) {
        alt_fd = out_fd;
        alt_away = 0;
        alt_on = 1;
        alt_write(true);
    } else {
        alt_leave();
        alt_on = 0;
    }
    errno = saved_errno;
}

void tty_on_continue(void (*fn)()) { continue_fn = fn; }

void tty_on_resize(void (*fn)()) { resize_fn = fn; }

int tty_resizes() { return resizes; }

bool tty_suspend()
{
    struct sigaction old;
    if (tty_fd < 0 || sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return false;
    // A session's leader is in a group of its own that no shell of the
    // session watches: nothing would continue it.
    if (getsid(0) == getpid())
        return false;
    sig_atomic_t before = continues;
    tty_restore();
    // To the whole group, as the terminal sends it, so that a shell that
    // waits for a process of the group sees the job stop. The stop comes
    // before kill returns, and the SIGCONT handler has run once it does; in
    // an orphaned group the system drops the signal.
    kill(0, SIGTSTP);
    return continues != before;
}

termios key_settings(termios t)
{
    // Every byte as typed: no CR to LF, no flow control, no break signal, all
    // eight bits.
    t.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    // No echo, no line editing, no signal keys, no literal-next.
    t.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

key_mode::key_mode()
{
    if (tty_fd < 0 || tcgetattr(tty_fd, &saved) != 0)
        return;
    keys = key_settings(saved);
    on = tcsetattr(tty_fd, TCSANOW, &keys) == 0;
    in_key_mode = on;
}

key_mode::~key_mode()
{
    if (on) {
        in_key_mode = 0;
        tcsetattr(tty_fd, TCSANOW, &saved);
    }
}

bool keys_from_person() { return isatty(0) && tcgetsid(0) == getsid(0); }

int open_key_terminal()
{
    if (!keys_from_person())
        return -1;
    return off_std_handles(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
}
