// Runs ahead. Each file of the window around the current one (k-1, then
// k+1 .. k+n) gets at most one run: the viewer in a process group of its
// own, its standard input /dev/null, its standard output and error two pipes
// read into memory here while the review waits for a key, its terminal size
// in COLUMNS and LINES. A run is made for a key (its file, the terminal's
// size, the view: whole or at 100% around a centre) and stays until its file
// leaves the window or the key changes; it is
// shown only while its file is still the one it drew. A run is over when its
// viewer has exited and the pipes have ended, or a short grace after the
// exit (a helper the viewer left may hold them); its group is then ended. A
// run ended early is ended with its whole group and reaped at once.
//
// The window reaches n files ahead, or further while the viewer takes longer
// than the keys come: far enough that a file's run is done by the time its
// key comes, with no more runs at once than the machine's cores and memory
// bear. The runs ahead of the review's first file start beside its own run.
#include "app/ahead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/handles.h"
#include "platform/inkey.h"
#include "platform/memfree.h"
#include "platform/process.h"
#include "platform/tty.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct term_size {
    int cols = 0, rows = 0;
    bool operator==(const term_size &) const = default;
};

// What a run is made for: it is shown only for the same.
struct run_key {
    std::size_t file;
    term_size size;
    view shown;  // the viewer's arguments say it
    bool operator==(const run_key &) const = default;
};

// A file as it was when its run started.
struct file_id {
    int error = 0;       // why it could not be looked at, or 0
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
};

// Output kept in blocks of block_bytes, never copied as it grows, so that
// what the bound counts is what is held. A block and its allocator's header
// fit a 64 KB slot of an allocator that has size classes.
constexpr std::size_t block_bytes = (std::size_t(64) << 10) - 64;
struct kept_output {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t size = 0;  // bytes in the blocks
};

struct run {
    run_key key;
    file_id id;
    clock_type::time_point started;
    pid_t pid = -1;            // the viewer, until reaped
    int status = -1;           // its exit status, once it has exited
    clock_type::time_point exited;  // when its exit was seen
    int out = -1, err = -1;    // the pipes' reading ends, until their end
    kept_output out_bytes, err_bytes;
    bool too_big = false;      // passed the bound: shown by a run when reached
    bool done() const { return pid < 0 && out < 0 && err < 0; }
};

// How long the pipes of a viewer that has exited are still read.
constexpr auto exit_grace = std::chrono::milliseconds(100);

const flist *files;
std::size_t nfiles;
std::size_t n_ahead;             // 0: look-ahead is off
int show_fd = -1;                // where shown output goes
int null_in = -1;                // the runs' standard input
std::size_t current = std::size_t(-1);  // the file shown last
std::vector<run> runs;
std::size_t held;                // bytes of the blocks of all runs
int resizes_seen;                // the terminal's resizes when sizes were last checked
volatile sig_atomic_t groups[ahead_max + 2];  // for the way out by a signal
int child_wake[2] = {-1, -1};    // SIGCHLD's way into a waiting poll
struct sigaction old_chld;
term_size env_size;              // the size the environment below says
std::vector<std::string> env_text;
std::vector<char *> env;
std::size_t most_at_once;        // runs at once the machine bears
double run_secs, key_secs;       // how long a run takes, how long a file stays shown (0: not yet known)
std::size_t last_shown = std::size_t(-1);  // the file shown last, and when
clock_type::time_point last_shown_at;
bool first_show = true;          // no file has been shown by a run of its own yet

// A run of the default viewer keeps about two cores busy (four decoding
// threads for part of its time, two drawing), and holds at most the
// viewer's budget of memory, 192 MB, with the program itself.
constexpr std::size_t cores_a_run = 2;
constexpr double bytes_a_run = 256.0 * (1 << 20);

// How many runs at once the cores this process may use and the memory
// available now bear; at least one.
std::size_t machine_bears()
{
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
#endif
    std::size_t most = std::max<std::size_t>(1, std::size_t(std::max(cores, 1L)) / cores_a_run);
    if (std::uint64_t bytes = memory_available())
        most = std::min(most, std::max<std::size_t>(1, std::size_t(double(bytes) / bytes_a_run)));
    return most;
}

// A new figure into a running mean that halves the weight of the older ones.
void note(double &mean, double secs) { mean = mean > 0 ? (mean + secs) / 2 : secs; }

double secs_between(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// How many files ahead the window reaches: n, or as many as the keys pass
// while a run takes its time, and one more, within what the machine bears
// (with the run for the file behind).
std::size_t reach()
{
    if (run_secs <= 0 || key_secs <= 0)
        return n_ahead;
    auto need = std::size_t(std::ceil(run_secs / key_secs)) + 1;
    std::size_t most = std::min(ahead_max, most_at_once > 1 ? most_at_once - 1 : 1);
    return std::max(n_ahead, std::min(need, most));
}

term_size terminal_size()
{
    winsize ws{};
    if (ioctl(show_fd, TIOCGWINSZ, &ws) != 0)
        return {};
    return {ws.ws_col, ws.ws_row};
}

run_key key_for(std::size_t k, term_size size) { return {k, size, viewer_view}; }

file_id identity(const char *name)
{
    struct stat st;
    if (stat(name, &st) != 0)
        return {errno ? errno : EIO};
    return {0, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a and b are one file, unchanged: the same device and inode, size
// and modification and change times; or, both times, no file for the same
// reason.
bool same_file(const file_id &a, const file_id &b)
{
    if (a.error || b.error)
        return a.error == b.error;
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && same_time(a.mtime, b.mtime) &&
           same_time(a.ctime, b.ctime);
}

void on_child(int)
{
    int saved_errno = errno;
    char b = 0;
    (void)!write(child_wake[1], &b, 1);
    errno = saved_errno;
}

void clear_wake()
{
    char drain[64];
    while (read(child_wake[0], drain, sizeof drain) > 0) {
    }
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

void release(kept_output &o)
{
    held -= o.blocks.size() * block_bytes;
    o = kept_output();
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
    release(r.out_bytes);
    release(r.err_bytes);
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

run *run_for(const run_key &key)
{
    for (auto &r : runs)
        if (r.key == key)
            return &r;
    return nullptr;
}

std::size_t running()
{
    return std::size_t(std::count_if(runs.begin(), runs.end(), [](const run &r) { return !r.done(); }));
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

// Starts the run for key. A run that cannot start is left out: the file is
// then shown by a run when it is reached, which reports why.
void start_run(const run_key &key)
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
    const char *name = files[key.file].name;
    std::vector<const char *> argv = viewer_words(name);
    // Looked at before the viewer reads it: any change after this shows.
    file_id id = identity(name);
    pid_t pid = -1;
    // A signal that ends us must find the group noted, to end it too: none
    // comes between the start and the note.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    if (out[0] >= 0 && out[1] >= 0 && err[0] >= 0 && err[1] >= 0)
        pid = spawn_group(viewer_file(), argv.data(), {null_in, out[1], err[1]}, run_env(key.size));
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
    r.key = key;
    r.id = id;
    r.started = clock_type::now();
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

void write_kept(int fd, const kept_output &o)
{
    std::size_t left = o.size;
    for (const auto &b : o.blocks) {
        std::size_t n = std::min(left, block_bytes);
        write_all(fd, b.get(), n);
        left -= n;
    }
}

// Reads what the pipe fd of r holds into o. When live, it goes to the
// terminal (out_to) as it comes, and is kept only while within the bound; a
// run ahead that would pass the bound is ended, to be shown by a run of its
// own when its file is reached.
void drain(run &r, int &fd, kept_output &o, bool live, int out_to)
{
    static char scratch[block_bytes];  // for what is shown and not kept
    while (fd >= 0) {
        if (!r.too_big && o.size == o.blocks.size() * block_bytes) {
            if (held + block_bytes > ahead_bytes) {
                if (!live) {
                    forget(r);
                    r.too_big = true;
                    return;
                }
                r.too_big = true;
                release(r.out_bytes);
                release(r.err_bytes);
            } else {
                o.blocks.push_back(std::unique_ptr<char[]>(new char[block_bytes]));
                held += block_bytes;
            }
        }
        char *to = scratch;
        std::size_t room = sizeof scratch;
        if (!r.too_big) {
            to = o.blocks.back().get() + o.size % block_bytes;
            room = block_bytes - o.size % block_bytes;
        }
        ssize_t got = read(fd, to, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            close_fd(fd);
            return;
        }
        if (!r.too_big)
            o.size += std::size_t(got);
        if (live)
            write_all(out_to, to, std::size_t(got));
    }
}

// Reads what both pipes of r hold, as drain does; live, to the terminal.
void drain_both(run &r, bool live)
{
    drain(r, r.out, r.out_bytes, live, show_fd);
    drain(r, r.err, r.err_bytes, live, 2);
}

// The milliseconds left of the grace after r's viewer exited.
int grace_left_ms(const run &r)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.exited + exit_grace - clock_type::now());
    return std::max(1, int(left.count()) + 1);
}

// Looks whether r's viewer has exited, and ends r once it has and its pipes
// have ended, or the grace after its exit is over: the group is ended (a
// helper the viewer left writes nothing more), and what the pipes still hold
// is read, as drain reads (live). A run that has stopped (by touching the
// terminal) is ended, to be shown by a run of its own.
void settle(run &r, bool live)
{
    if (r.pid < 0)
        return;
    if (r.status < 0) {
        int st = child_state(r.pid);
        if (st == -1)
            return;
        if (st == -2) {
            forget(r);
            r.too_big = true;
            return;
        }
        r.status = st;
        r.exited = clock_type::now();
        note(run_secs, secs_between(r.started, r.exited));
    }
    if ((r.out >= 0 || r.err >= 0) && clock_type::now() < r.exited + exit_grace)
        return;
    end_group(r.pid);
    note_group(r.pid, false);
    r.pid = -1;
    drain_both(r, live);
    close_fd(r.out);
    close_fd(r.err);
}

// Drops what was made for another terminal size, or another view, than the
// one now.
void check_size()
{
    resizes_seen = tty_resizes();
    term_size now = terminal_size();
    remove_runs([&](const run &r) { return !(r.key == key_for(r.key.file, now)); });
}

// Whether file f is wanted while k is shown.
bool wanted(std::size_t f, std::size_t k) { return f + 1 >= k && f <= k + reach(); }

// Starts the runs wanted around the file shown and not yet there, the
// nearest ahead first, the one behind last; beside: a viewer run of the file
// shown goes on beside them, and takes one run's room.
void start_wanted(bool beside)
{
    if (current >= nfiles)
        return;
    std::size_t ahead = reach(), room = beside ? ahead : ahead + 1;
    term_size size = terminal_size();
    auto want = [&](std::size_t f) {
        run_key key = key_for(f, size);
        if (f < nfiles && !run_for(key) && running() < room && held < ahead_bytes)
            start_run(key);
    };
    for (std::size_t i = 1; i <= ahead; ++i)
        want(current + i);
    if (current > 0)
        want(current - 1);
}

// Before a wait for a key: starts the runs wanted and not yet there, and
// hands over their pipes.
int fill(pollfd *fds, int room, int *timeout_ms)
{
    if (tty_resizes() != resizes_seen)
        check_size();
    for (auto &r : runs)
        settle(r, false);
    start_wanted(false);
    int n = 0;
    if (child_wake[0] >= 0 && n < room)
        fds[n++] = {child_wake[0], POLLIN, 0};
    for (auto &r : runs) {
        for (int fd : {r.out, r.err})
            if (fd >= 0 && n < room)
                fds[n++] = {fd, POLLIN, 0};
        if (r.pid > 0 && r.status >= 0) {
            int left = grace_left_ms(r);
            if (*timeout_ms < 0 || *timeout_ms > left)
                *timeout_ms = left;
        }
    }
    return n;
}

// After a wait: reads what came, and ends the runs that are over.
void serve(const pollfd *fds, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!fds[i].revents)
            continue;
        if (fds[i].fd == child_wake[0]) {
            clear_wake();
            continue;
        }
        for (auto &r : runs) {
            if (r.out == fds[i].fd)
                drain(r, r.out, r.out_bytes, false, -1);
            else if (r.err == fds[i].fd)
                drain(r, r.err, r.err_bytes, false, -1);
            else
                continue;
            break;
        }
    }
    for (auto &r : runs)
        settle(r, false);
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
// as it comes, until its viewer has ended. Returns its exit status; -2 when
// it stopped; -1 when the review was ended from outside meanwhile.
int show_run(run &r)
{
    write_kept(show_fd, r.out_bytes);
    write_kept(2, r.err_bytes);
    if (r.done())
        return r.status;
    pass_interrupts passed;
    for (;;) {
        settle(r, true);
        if (r.done())
            break;
        if (inkey_signal()) {
            forget(r);
            return -1;
        }
        if (interrupt) {
            if (r.pid > 0)
                kill(-r.pid, interrupt);
            interrupt = 0;
        }
        pollfd fds[3] = {};
        nfds_t n = 0;
        for (int fd : {child_wake[0], r.out, r.err})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        // A signal that came just before the wait is seen at its end.
        poll(fds, n, r.status >= 0 ? grace_left_ms(r) : 200);
        if (fds[0].fd == child_wake[0] && fds[0].revents)
            clear_wake();
        drain_both(r, true);
    }
    int st = r.status >= 0 ? r.status : -2;
    if (r.too_big)
        forget(r);  // nothing to show again from here
    return st;
}

// Shows file k by a viewer run now, with no more runs ahead beside it than
// the window holds less one: the one behind goes first, then the farthest.
// For the review's first file the runs ahead start first, to go on beside
// it; later they wait for its end, which they would slow (after a jump, the
// file jumped to).
int show_now(std::size_t k)
{
    while (running() > reach()) {
        auto last = std::max_element(runs.begin(), runs.end(), [&](const run &a, const run &b) {
            auto rank = [&](const run &x) {
                return x.done() ? std::size_t(0) : x.key.file < k ? nfiles + 1 : x.key.file - k;
            };
            return rank(a) < rank(b);
        });
        forget(*last);
        runs.erase(last);
    }
    if (first_show)
        start_wanted(true);
    first_show = false;
    auto start = clock_type::now();
    int st = show_file(files[k].name);
    note(run_secs, secs_between(start, clock_type::now()));
    return st;
}

// Notes how long the file before k stayed shown, when k comes next to it:
// a pause of more than a few seconds says nothing of how fast keys come.
void note_key(std::size_t k)
{
    auto now = clock_type::now();
    if (last_shown + 1 == k) {
        double secs = secs_between(last_shown_at, now);
        if (secs < 3)
            note(key_secs, secs);
    }
    last_shown = k;
    last_shown_at = now;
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
    int p[2];
    if (null_in < 0 || pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        close_fd(null_in);
        n_ahead = 0;
        return;
    }
    child_wake[0] = off_std_handles(p[0]);
    child_wake[1] = off_std_handles(p[1]);
    most_at_once = machine_bears();
    // A run's exit, or its stop, wakes the wait it happens in.
    struct sigaction act{};
    act.sa_handler = on_child;
    act.sa_flags = SA_RESTART;  // a wait for a key ends anyway
    sigemptyset(&act.sa_mask);
    sigaction(SIGCHLD, &act, &old_chld);
    tty_at_fatal(end_groups_now);
    inkey_watch(&watch);
}

int ahead_show(std::size_t k)
{
    if (inkey_signal())
        return -1;  // the review is over
    if (n_ahead == 0)
        return show_file(files[k].name);
    check_size();
    current = k;
    note_key(k);
    remove_runs([&](const run &r) { return !wanted(r.key.file, k); });
    run *r = run_for(key_for(k, terminal_size()));
    if (r && !r->too_big) {
        if (same_file(r->id, identity(files[k].name))) {
            int st = show_run(*r);
            if (st != -2)
                return st;
        } else {
            // The file has changed, or gone, since its run began.
            remove_runs([&](const run &x) { return x.key.file == k; });
        }
    }
    return show_now(k);
}

int ahead_redraw(std::size_t k)
{
    if (inkey_signal())
        return -1;
    if (n_ahead == 0)
        return show_file(files[k].name);
    remove_runs([&](const run &r) { return r.key.file == k; });
    return show_now(k);
}

void ahead_drop() { remove_runs([](const run &) { return true; }); }

void ahead_close()
{
    ahead_drop();
    if (n_ahead > 0) {
        inkey_watch(nullptr);
        sigaction(SIGCHLD, &old_chld, nullptr);
    }
    close_fd(null_in);
    close_fd(child_wake[0]);
    close_fd(child_wake[1]);
    n_ahead = 0;
    current = std::size_t(-1);
    run_secs = key_secs = 0;
    last_shown = std::size_t(-1);
    first_show = true;
}
