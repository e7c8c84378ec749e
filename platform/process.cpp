#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Whether path names an executable regular file.
static bool runnable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The runnable file prog in directory dir, or empty.
static std::string runnable_in(const char *dir, std::size_t len, const char *prog)
{
    std::string candidate(dir, len);
    candidate += '/';
    candidate += prog;
    return runnable(candidate) ? candidate : std::string();
}

std::string find_program(const char *prog, const std::string &also_in)
{
    if (std::strchr(prog, '/'))
        return runnable(prog) ? prog : std::string();
    if (*prog == 0)
        return {};
    const char *path = std::getenv("PATH");
    std::string fallback;
    if (!path) {
        std::size_t n = confstr(_CS_PATH, nullptr, 0);
        fallback.resize(n);
        confstr(_CS_PATH, fallback.data(), n);
        fallback.resize(n ? n - 1 : 0);
        path = fallback.c_str();
    }
    for (const char *p = path;; ++p) {
        const char *end = std::strchr(p, ':');
        std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        if (len > 0) {
            std::string found = runnable_in(p, len, prog);
            if (!found.empty())
                return found;
        }
        if (!end)
            break;
        p = end;
    }
    return also_in.empty() ? std::string() : runnable_in(also_in.data(), also_in.size(), prog);
}

std::string program_dir(const char *argv0)
{
    std::string file(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", file.data(), file.size());
    if (n > 0 && std::size_t(n) < file.size())
        file.resize(std::size_t(n));
    else if (argv0 && std::strchr(argv0, '/'))
        file = argv0;
    else
        return {};
    std::size_t slash = file.rfind('/');
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Gives SIGINT and SIGQUIT the action handler for as long as it lives.
struct interrupts_go_to {
    struct sigaction old_int, old_quit;
    explicit interrupts_go_to(void (*handler)(int))
    {
        struct sigaction act{};
        act.sa_handler = handler;
        sigemptyset(&act.sa_mask);
        sigaction(SIGINT, &act, &old_int);
        sigaction(SIGQUIT, &act, &old_quit);
    }
    ~interrupts_go_to()
    {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }
    interrupts_go_to(const interrupts_go_to &) = delete;
    interrupts_go_to &operator=(const interrupts_go_to &) = delete;
};

// Whether a SIGINT or SIGQUIT came while a run that notes them went on: the
// child still got it from the terminal, and the caller ends the whole run
// once the child is gone, as a shell does.
static volatile std::sig_atomic_t interrupted;

static void note_interrupt(int) { interrupted = 1; }

// Starts file with argv and envp; fds[0..2], where not -1, become the
// child's standard input, output and error. The child starts with every
// signal at its default and none blocked. Returns its id, or -1 with errno
// set.
static pid_t start(const std::string &file, const char *const argv[], const int (&fds)[3], char *const envp[])
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int i = 0; i < 3; ++i)
        if (fds[i] != -1 && fds[i] != i)
            posix_spawn_file_actions_adddup2(&actions, fds[i], i);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, const_cast<char *const *>(argv), envp);
    if (rc == ENOEXEC) {
        // A script without a "#!" line: the shell runs it, as execvp does.
        std::vector<const char *> sh{"sh", file.c_str()};
        for (const char *const *a = argv[0] ? argv + 1 : argv; *a; ++a)
            sh.push_back(*a);
        sh.push_back(nullptr);
        rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char *const *>(sh.data()), envp);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Starts file as start does, in a process group of its own, and has the
// system end it (SIGKILL) when this process dies: posix_spawn has no way to
// ask for that, so this one forks.
static pid_t start_tied(const std::string &file, const char *const argv[], const int (&fds)[3], char *const envp[])
{
    // All the child needs is made here: between the fork and the exec it
    // calls only what is safe there.
    std::vector<const char *> sh{"sh", file.c_str()};
    for (const char *const *a = argv[0] ? argv + 1 : argv; *a; ++a)
        sh.push_back(*a);
    sh.push_back(nullptr);
    // The exec's errno, when it fails; closed by a good exec. Without a
    // descriptor to spare, a child that cannot run ends with status 127.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        report[0] = report[1] = -1;
    const pid_t parent = getpid();
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);  // no handler of ours runs in the child
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                sigaction(sig, &dfl, nullptr);
        int err = 0;
        // Asked before the check: a parent gone before the request would
        // never send it.
        if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            err = errno;
        else if (getppid() != parent)
            _exit(127);
        for (int i = 0; i < 3 && err == 0; ++i)
            if (fds[i] != -1 && fds[i] != i && dup2(fds[i], i) < 0)
                err = errno;
        if (err == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(file.c_str(), const_cast<char *const *>(argv), envp);
            // A script without a "#!" line: the shell runs it, as execvp does.
            if (errno == ENOEXEC)
                execve("/bin/sh", const_cast<char *const *>(sh.data()), envp);
            err = errno;
        }
        if (report[1] >= 0 && write(report[1], &err, sizeof err) < 0) {
            // The parent sees an exit status of 127 all the same.
        }
        _exit(127);
    }
    int fork_errno = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (report[1] >= 0)
        close(report[1]);
    if (pid < 0) {
        if (report[0] >= 0)
            close(report[0]);
        errno = fork_errno;
        return -1;
    }
    if (report[0] < 0)
        return pid;
    int err = 0;
    ssize_t got;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof err)) {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        errno = err;
        return -1;
    }
    return pid;
}

// The status spawn_wait reports for the wait status st.
static int exit_status(int st) { return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st); }

int child_status(pid_t pid, bool hang)
{
    int st;
    for (;;) {
        pid_t got = waitpid(pid, &st, (hang ? 0 : WNOHANG) | WUNTRACED);
        if (got == pid)
            return WIFSTOPPED(st) ? -2 : exit_status(st);
        if (got == 0)
            return -1;
        if (errno != EINTR)
            return 127;  // not ours, or gone already
    }
}

int child_state(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return 127;  // not ours, or gone already
    }
    if (info.si_pid == 0)
        return -1;
    switch (info.si_code) {
    case CLD_EXITED:
        return info.si_status;
    case CLD_KILLED:
    case CLD_DUMPED:
        return 128 + info.si_status;
    }
    return -2;  // stopped (or traced)
}

// What ends the wait for a viewer: the signal that ended the review, or 0.
static int (*stop_signal)();

void spawn_stop_when(int (*ended)()) { stop_signal = ended; }

// How long a viewer has to end after the signal that ended the review is
// passed on to it; then it is killed.
static constexpr int stop_grace_ms = 1000;

// Waits for the child pid, whose wait status goes to *status. A stop signal
// that comes meanwhile is passed on to it. Returns false when the wait
// failed.
static bool await(pid_t pid, int *status, bool stoppable)
{
    bool passed = false;
    for (int waited = 0;;) {
        if (stoppable && !passed && stop_signal && stop_signal()) {
            kill(pid, stop_signal());
            passed = true;
        }
        pid_t got = waitpid(pid, status, passed ? WNOHANG : 0);
        if (got == pid)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got == 0 && waited >= stop_grace_ms) {
            kill(pid, SIGKILL);
            while (waitpid(pid, status, 0) < 0)
                if (errno != EINTR)
                    return false;
            return true;
        }
        if (got == 0) {
            poll(nullptr, 0, 10);
            waited += 10;
        }
    }
}

// How a run treats SIGINT and SIGQUIT meanwhile.
enum class interrupts { ignore, end_run };

// Runs file with argv; fds as in start.
static int run(const std::string &file, const char *const argv[], const int (&fds)[3],
               interrupts on_interrupt = interrupts::ignore, char *const envp[] = nullptr, bool stoppable = false)
{
    bool noting = on_interrupt == interrupts::end_run;
    interrupted = 0;
    interrupts_go_to meanwhile(noting ? note_interrupt : SIG_IGN);
    pid_t pid = start(file, argv, fds, envp ? envp : environ);
    if (pid < 0)
        return -1;
    int status;
    if (!await(pid, &status, stoppable))
        return -1;
    if (noting && interrupted) {
        errno = EINTR;
        return -2;
    }
    return exit_status(status);
}

pid_t spawn_group(const char *prog, const char *const argv[], const int (&fds)[3], char *const envp[])
{
    std::string file = std::strchr(prog, '/') ? prog : find_program(prog);
    if (file.empty()) {
        errno = ENOENT;
        return -1;
    }
    return start_tied(file, argv, fds, envp);
}

void end_group(pid_t pid)
{
    // SIGKILL: the group may have stopped, and a run nobody wants has
    // nothing to finish.
    kill(-pid, SIGKILL);
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// Runs prog (see spawn_wait) with fds as in run.
static int run_program(const char *prog, const char *const argv[], const int (&fds)[3], char *const envp[],
                       bool stoppable)
{
    // A name with a slash is run as given, so that its failure tells why.
    std::string file = std::strchr(prog, '/') ? prog : find_program(prog);
    if (file.empty()) {
        errno = ENOENT;
        return -1;
    }
    return run(file, argv, fds, interrupts::ignore, envp, stoppable);
}

int spawn_wait(const char *prog, const char *const argv[], int out_fd, char *const envp[])
{
    return run_program(prog, argv, {-1, out_fd, -1}, envp, true);
}

int shell_command(const char *cmd, int out_fd)
{
    const char *argv[] = {"sh", "-c", cmd, nullptr};
    return run("/bin/sh", argv, {-1, out_fd, -1});
}

int shell_output(const char *cmd, int out_fd)
{
    const char *argv[] = {"sh", "-c", cmd, nullptr};
    return run("/bin/sh", argv, {-1, out_fd, -1}, interrupts::end_run);
}

const char *interactive_shell()
{
    const char *shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

// 0 when path can be run, else the reason the system would give.
static int cannot_run(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    return access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

int shell_interactive(int tty_fd, std::string_view hint)
{
    const char *shell = interactive_shell();
    std::string file = std::strchr(shell, '/') ? shell : find_program(shell);
    int err = file.empty() ? ENOENT : cannot_run(file);
    if (err != 0) {
        errno = err;
        return -1;
    }
    if (write(tty_fd, hint.data(), hint.size()) < 0) {
        // The shell shows the terminal's state soon enough.
    }
    const char *argv[] = {shell, nullptr};
    return run(file, argv, {tty_fd, tty_fd, tty_fd});
}
