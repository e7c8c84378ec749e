// Runs ahead. Each file of the window around the current one (k-1, then
// k+1 .. k+n) gets at most one run: the viewer in a process group of its
// own, its standard input /dev/null, its standard output and error two pipes
// read into memory here while the review waits for a key, its terminal size
// in COLUMNS and LINES. A run stays until its file leaves the window or the
// terminal's size changes; a run ended early is ended with its whole group
// and reaped at once.
#include "app/ahead.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/handles.h"
#include "platform/inkey.h"
#include "platform/process.h"
#include "platform/tty.h"

namespace {

struct term_size {
    int cols = 0, rows = 0;
    bool operator==(const term_size &) const = default;
};

struct run {
    std::size_t file;
    term_size made_for;
    pid_t pid = -1;            // until reaped
    int out = -1, err = -1;    // the pipes' reading ends, until their end
    std::string out_bytes, err_bytes;
    int status = -1;           // the exit status, once reaped
    bool too_big = false;      // passed the bound: shown by a run when reached
    bool done() const { return pid < 0 && out < 0 && err < 0; }
};

const flist *files;
std::size_t nfiles;
std::size_t n_ahead;             // 0: look-ahead is off
int show_fd = -1;                // where shown output goes
int null_in = -1;                // the runs' standard input
std::size_t current = std::size_t(-1);  // the file shown last
std::vector<run> runs;
std::size_t kept;                // bytes held by all runs
int resizes_seen;                // the terminal's resizes when sizes were last checked
volatile sig_atomic_t groups[ahead_max + 2];  // for the way out by a signal
term_size env_size;              // the size the environment below says
std::vector<std::string> env_text;
std::vector<char *> env;

term_size terminal_size()
{
    winsize ws{};
    if (ioctl(show_fd, TIOCGWINSZ, &ws) != 0)
        return {};
    return {ws.ws_col, ws.ws_row};
}

// Ends every group still running; safe in a signal handler.
void end_groups_now()
{
    for (auto &g : groups)
        if (g > 0)
            kill(-pid_t(g), SIGKILL);
}

void note_group(pid_t pid, bool on)
{
    for (auto &g : groups)
        if (on ? g == 0 : g == pid) {
            g = on ? pid : 0;
            return;
        }
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Frees r's output and ends its group.
void forget(run &r)
{
    close_fd(r.out);
    close_fd(r.err);
    if (r.pid > 0) {
        end_group(r.pid);
        note_group(r.pid, false);
        r.pid = -1;
    }
    kept -= r.out_bytes.size() + r.err_bytes.size();
    r.out_bytes = std::string();
    r.err_bytes = std::string();
}

// Ends and removes the runs for which gone is true.
template <class Pred>
void remove_runs(Pred gone)
{
    for (auto &r : runs)
        if (gone(r))
            forget(r);
    std::erase_if(runs, gone);
}

run *run_for(std::size_t k)
{
    for (auto &r : runs)
        if (r.file == k)
            return &r;
    return nullptr;
}

std::size_t running()
{
    return std::size_t(std::count_if(runs.begin(), runs.end(), [](const run &r) { return !r.done(); }));
}

// Reaps r once both its pipes have ended and it has exited; hang: wait for
// its exit. A run stopped (by touching the terminal) is ended and marked
// too big, to be shown by a run of its own.
void reap(run &r, bool hang)
{
    if (r.out >= 0 || r.err >= 0 || r.pid < 0)
        return;
    int st = child_status(r.pid, hang);
    if (st == -2) {
        forget(r);
        r.too_big = true;
        return;
    }
    if (st == -1)
        return;
    note_group(r.pid, false);
    r.pid = -1;
    r.status = st;
}

// The environment of runs ahead: the viewer's, with the terminal's size.
char *const *run_env(term_size size)
{
    if (env.empty() || !(size == env_size)) {
        env_size = size;
        env_text.clear();
        for (char *const *e = viewer_env(); *e; ++e)
            if (std::strncmp(*e, "COLUMNS=", 8) != 0 && std::strncmp(*e, "LINES=", 6) != 0)
                env_text.push_back(*e);
        env_text.push_back("COLUMNS=" + std::to_string(size.cols));
        env_text.push_back("LINES=" + std::to_string(size.rows));
        env.clear();
        for (auto &t : env_text)
            env.push_back(t.data());
        env.push_back(nullptr);
    }
    return env.data();
}

// Starts the run for file k. A run that cannot start is left out: the file
// is then shown by a run when it is reached, which reports why.
void start_run(std::size_t k, term_size size)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    for (int *p : {out, err})
        for (int i = 0; i < 2; ++i)
            p[i] = off_std_handles(p[i]);
    std::vector<const char *> argv = viewer_words(files[k].name);
    pid_t pid = -1;
    // A signal that ends us must find the group noted, to end it too: none
    // comes between the start and the note.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    if (out[0] >= 0 && out[1] >= 0 && err[0] >= 0 && err[1] >= 0)
        pid = spawn_group(viewer_file(), argv.data(), {null_in, out[1], err[1]}, run_env(size));
    if (pid > 0)
        note_group(pid, true);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close_fd(out[1]);
    close_fd(err[1]);
    if (pid < 0) {
        close_fd(out[0]);
        close_fd(err[0]);
        return;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    run r;
    r.file = k;
    r.made_for = size;
    r.pid = pid;
    r.out = out[0];
    r.err = err[0];
    runs.push_back(std::move(r));
}

// Writes all of bytes to fd.
void write_all(int fd, const char *bytes, std::size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, bytes, n);
        if (put > 0) {
            bytes += put;
            n -= std::size_t(put);
        } else if (put < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(put < 0 && errno == EINTR))
            return;  // a terminal that has gone away
    }
}

// Reads what the pipe fd of r holds. When live, it goes to the terminal as
// it comes (to out_to), and is kept only while within the bound.
void drain(run &r, int &fd, std::string &bytes, bool live, int out_to)
{
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            close_fd(fd);
            return;
        }
        if (live)
            write_all(out_to, buf, std::size_t(got));
        if (r.too_big)
            continue;
        if (kept + std::size_t(got) > ahead_bytes) {
            if (!live) {
                forget(r);
                r.too_big = true;
                return;
            }
            r.too_big = true;
            kept -= r.out_bytes.size() + r.err_bytes.size();
            r.out_bytes = std::string();
            r.err_bytes = std::string();
            continue;
        }
        bytes.append(buf, std::size_t(got));
        kept += std::size_t(got);
    }
}

// Drops what was made for another size than the terminal's now.
void check_size()
{
    resizes_seen = tty_resizes();
    term_size now = terminal_size();
    remove_runs([&](const run &r) { return !(r.made_for == now); });
}

// Whether file f is wanted while k is shown.
bool wanted(std::size_t f, std::size_t k) { return f + 1 >= k && f <= k + n_ahead; }

// Before a wait for a key: starts the runs wanted and not yet there, and
// hands over their pipes.
int fill(pollfd *fds, int room, int *timeout_ms)
{
    if (tty_resizes() != resizes_seen)
        check_size();
    if (current < nfiles) {
        term_size size = terminal_size();
        auto want = [&](std::size_t f) {
            if (f < nfiles && !run_for(f) && running() < n_ahead + 1 && kept < ahead_bytes)
                start_run(f, size);
        };
        for (std::size_t i = 1; i <= n_ahead; ++i)
            want(current + i);
        if (current > 0)
            want(current - 1);
    }
    int n = 0;
    for (auto &r : runs) {
        for (int fd : {r.out, r.err})
            if (fd >= 0 && n < room)
                fds[n++] = {fd, POLLIN, 0};
        if (r.out < 0 && r.err < 0 && r.pid > 0) {
            reap(r, false);
            if (r.pid > 0 && (*timeout_ms < 0 || *timeout_ms > 20))
                *timeout_ms = 20;  // ended its output, not yet exited
        }
    }
    return n;
}

// After a wait: reads what came.
void serve(const pollfd *fds, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!fds[i].revents)
            continue;
        for (auto &r : runs) {
            if (r.out == fds[i].fd)
                drain(r, r.out, r.out_bytes, false, -1);
            else if (r.err == fds[i].fd)
                drain(r, r.err, r.err_bytes, false, -1);
            else
                continue;
            reap(r, false);
            break;
        }
    }
}

const key_watch watch = {fill, serve};

volatile sig_atomic_t interrupt;  // Ctrl-C or Ctrl-\ while a run is awaited

void on_interrupt(int sig) { interrupt = sig; }

// While a run is awaited, Ctrl-C and Ctrl-\ at the terminal are passed to
// its group, as they would reach a viewer running in the foreground.
struct pass_interrupts {
    struct sigaction old_int, old_quit;
    pass_interrupts()
    {
        struct sigaction act{};
        act.sa_handler = on_interrupt;
        sigemptyset(&act.sa_mask);
        sigaction(SIGINT, &act, &old_int);
        sigaction(SIGQUIT, &act, &old_quit);
    }
    ~pass_interrupts()
    {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        interrupt = 0;
    }
    pass_interrupts(const pass_interrupts &) = delete;
    pass_interrupts &operator=(const pass_interrupts &) = delete;
};

// Shows r, whose file is reached: what it has written so far, then the rest
// as it comes, until it ends. Returns its exit status, or -2 when it stopped.
int show_run(run &r)
{
    write_all(show_fd, r.out_bytes.data(), r.out_bytes.size());
    write_all(2, r.err_bytes.data(), r.err_bytes.size());
    if (r.done())
        return r.status;
    pass_interrupts passed;
    while (r.out >= 0 || r.err >= 0) {
        if (interrupt) {
            kill(-r.pid, interrupt);
            interrupt = 0;
        }
        pollfd fds[2];
        int n = 0;
        for (int fd : {r.out, r.err})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (poll(fds, nfds_t(n), 200) == 0) {
            if (child_status(r.pid, false) == -2) {
                forget(r);
                r.too_big = true;
                return -2;
            }
            continue;
        }
        if (r.out >= 0)
            drain(r, r.out, r.out_bytes, true, show_fd);
        if (r.err >= 0)
            drain(r, r.err, r.err_bytes, true, 2);
    }
    while (r.pid > 0) {
        if (interrupt) {
            kill(-r.pid, interrupt);
            interrupt = 0;
        }
        reap(r, false);
        if (r.pid > 0)
            poll(nullptr, 0, 10);
    }
    if (r.too_big)
        forget(r);  // nothing to show again from here
    return r.status >= 0 ? r.status : -2;
}

}  // namespace

void ahead_open(const flist *list, std::size_t size, std::size_t n, int out_fd)
{
    files = list;
    nfiles = size;
    n_ahead = std::min(n, ahead_max);
    show_fd = out_fd;
    if (n_ahead == 0)
        return;
    null_in = off_std_handles(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in < 0) {
        n_ahead = 0;
        return;
    }
    tty_at_fatal(end_groups_now);
    inkey_watch(&watch);
}

int ahead_show(std::size_t k)
{
    if (n_ahead == 0)
        return show_file(files[k].name);
    check_size();
    current = k;
    remove_runs([&](const run &r) { return !wanted(r.file, k); });
    run *r = run_for(k);
    if (r && !r->too_big) {
        int st = show_run(*r);
        if (st != -2)
            return st;
        r = run_for(k);
    }
    // Shown by a run of its own: with no more than n runs ahead beside it,
    // the one behind going first, then the farthest.
    while (running() > n_ahead) {
        auto last = std::max_element(runs.begin(), runs.end(), [&](const run &a, const run &b) {
            auto rank = [&](const run &x) { return x.done() ? std::size_t(0) : x.file < k ? nfiles + 1 : x.file - k; };
            return rank(a) < rank(b);
        });
        forget(*last);
        runs.erase(last);
    }
    return show_file(files[k].name);
}

void ahead_drop() { remove_runs([](const run &) { return true; }); }

void ahead_close()
{
    ahead_drop();
    if (n_ahead > 0)
        inkey_watch(nullptr);
    close_fd(null_in);
    n_ahead = 0;
    current = std::size_t(-1);
}
