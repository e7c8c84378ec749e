/*
 * Runs a child process on a pseudo-terminal and lets a test type to it, read its screen and wait
 * for what it does. pty_open makes the terminal and pty_start forks the child onto it; the waiting
 * functions then call pump, which appends output to p.screen and has answer reply to known
 * queries. Since reading happens only inside those waits, a test must keep calling them for the
 * output to move on. pty_close ends the use of a pty_child by reaping the child and closing both
 * ends.
 */
#include "tests/support/pty.h"

#include "platform/tty.h"
#include "tests/support/harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::time_point deadline(int ms) { return clock_type::now() + std::chrono::milliseconds(ms); }

bool past(clock_type::time_point t) { return clock_type::now() >= t; }

// Types the answers to the queries shown since the last ones answered.
void answer(pty_child &p)
{
    std::size_t longest = 0;
    for (const auto &[q, a] : p.answers)
        longest = std::max(longest, q.size());
    for (;;) {
        std::size_t first = std::string::npos;
        const std::pair<std::string, std::string> *which = nullptr;
        for (const auto &qa : p.answers) {
            std::size_t at = p.screen.find(qa.first, p.asked_to);
            // The earliest query is answered first; at equal places the one listed first wins.
            if (at < first) {
                first = at;
                which = &qa;
            }
        }
        if (!which) {
            // A query shown only in part is looked for again with its rest.
            if (p.screen.size() >= longest)
                p.asked_to = std::max(p.asked_to, p.screen.size() - longest + 1);
            return;
        }
        p.asked_to = first + which->first.size();
        pty_send(p, which->second);
    }
}

// Reads what the terminal shows, waiting at most ms for the first of it.
void pump(pty_child &p, int ms)
{
    if (p.master < 0) {
        // Sleeping keeps the callers' loops from spinning once the master is closed.
        usleep(ms * 1000);
        return;
    }
    pollfd fd = {p.master, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0)
        return;
    char buf[4096];
    ssize_t n = read(p.master, buf, sizeof buf);
    if (n > 0) {
        p.screen.append(buf, std::size_t(n));
        if (!p.answers.empty())
            answer(p);
    } else if (n <= 0 && !(n < 0 && errno == EINTR))
        usleep(ms * 1000);  // a hung-up terminal is always readable
}

// Whether the child has ended; records its status.
bool ended(pty_child &p)
{
    // A child can be reaped only once, so a status already held is the answer.
    if (p.status >= 0)
        return true;
    if (p.pid <= 0)
        return false;  // no child on this terminal
    int status;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
        p.status = status;
        return true;
    }
    return false;
}

}  // namespace

pty_child pty_open()
{
    pty_child p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0)
        std::abort();
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    const char *name = ptsname(p.master);
    // The parent keeps this end open too, to read the terminal's settings through it whatever the
    // child does.
    p.slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (p.slave < 0)
        std::abort();
    tcgetattr(p.slave, &p.found);
    return p;
}

pty_child pty_start(const std::function<int()> &body)
{
    pty_child p = pty_open();
    // Output still buffered would otherwise be copied by fork and written twice.
    std::fflush(nullptr);
    p.pid = fork();
    if (p.pid < 0)
        std::abort();
    if (p.pid == 0) {
        close(p.master);
        // Only a session leader can take a controlling terminal, so setsid must come before the
        // ioctl.
        setsid();
        if (ioctl(p.slave, TIOCSCTTY, 0) != 0)
            _exit(125);
        for (int fd = 0; fd < 3; ++fd)
            dup2(p.slave, fd);
        close(p.slave);
        // As a shell starts a job in the foreground, whatever the test was
        // started from (a job in the background ignores both).
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        std::exit(body());
    }
    return p;
}

void pty_send(pty_child &p, std::string_view bytes)
{
    // write may take just part of the bytes. An interrupted call is repeated; another error drops
    // the rest silently.
    while (!bytes.empty()) {
        ssize_t n = write(p.master, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

bool pty_wait_keymode(pty_child &p, int timeout_ms)
{
    auto until = deadline(timeout_ms);
    for (;;) {
        termios t;
        // Key mode means that line-wise input is off. It is tested before the child's end and the
        // deadline, so even a timeout of 0 looks once.
        if (tcgetattr(p.slave, &t) == 0 && !(t.c_lflag & ICANON))
            return true;
        if (ended(p) || past(until))
            return false;
        pump(p, 5);
    }
}

// Returns the place just after the text, fit to be the next from, or npos when time runs out. The
// child's end does not cut the wait short.
std::size_t pty_wait_text(pty_child &p, std::string_view text, std::size_t from, int timeout_ms)
{
    auto until = deadline(timeout_ms);
    for (;;) {
        std::size_t at = p.screen.size() >= from ? p.screen.find(text, from) : std::string::npos;
        if (at != std::string::npos)
            return at + text.size();
        if (past(until))
            return std::string::npos;
        pump(p, 20);
    }
}

int pty_wait_exit(pty_child &p, int timeout_ms)
{
    if (p.pid <= 0)
        return -1;
    auto until = deadline(timeout_ms);
    while (!ended(p)) {
        if (past(until)) {
            kill(p.pid, SIGKILL);
            // Storing the status lets a later ended or pty_close see that the child is already
            // reaped.
            waitpid(p.pid, &p.status, 0);
            return -1;
        }
        pump(p, 10);
    }
    // What the child wrote last may still be on its way through the
    // terminal: read until nothing more comes for a while.
    for (std::size_t before = std::string::npos; p.master >= 0 && before != p.screen.size();) {
        before = p.screen.size();
        pump(p, 50);
    }
    return p.status;
}

termios pty_settings(const pty_child &p)
{
    termios t{};
    tcgetattr(p.slave, &t);
    return t;
}

void pty_hangup(pty_child &p)
{
    if (p.master >= 0)
        close(p.master);
    p.master = -1;
}

void pty_close(pty_child &p)
{
    if (p.pid > 0 && !ended(p)) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
    }
    pty_hangup(p);
    if (p.slave >= 0)
        close(p.slave);
    p.slave = -1;
}

// Meant for the child, as it replaces the process and returns, with 127, only on failure. words
// must begin with the program's path, because execv does not search PATH. A negative cols leaves
// the window size alone.
int pty_exec(const std::string &out, const std::vector<std::string> &words, int cols)
{
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) != 1)
        return 127;
    if (cols >= 0) {
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(0, TIOCSWINSZ, &ws);
    }
    std::vector<char *> argv;
    for (const auto &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    return 127;
}

bool pty_watch::shown(const std::string &text)
{
    std::size_t end = pty_wait_text(p, text, seen);
    if (end == std::string::npos)
        return false;
    // seen moves only on success, so texts must be asked for in the order they appear.
    seen = end;
    return true;
}

// The text alone does not prove that keys are read singly yet, so both are awaited.
bool pty_watch::showing(const std::string &name) { return shown("VIEW " + name + "\r\n") && pty_wait_keymode(p); }

int pty_watch::ended()
{
    int status = pty_wait_exit(p);
    if (status == -1)
        return -1;
    // As shells count it: death by signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool pty_watch::terminal_as_found() const { return same_settings(pty_settings(p), before); }

bool pty_wait_stopped(const pty_child &p, int timeout_ms)
{
    // Stopped: the third field of its /proc stat line is T.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        std::string stat = harness::slurp("/proc/" + std::to_string(p.pid) + "/stat");
        // The program name stands in parentheses and may itself contain one, so the last is
        // sought; the state letter is two places on.
        std::size_t paren = stat.rfind(')');
        if (paren != std::string::npos && stat.compare(paren + 2, 1, "T") == 0)
            return true;
        usleep(10000);
    }
    return false;
}
