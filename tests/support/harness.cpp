#include "tests/support/harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace harness {
namespace {

using clock = std::chrono::steady_clock;

// Reads errno when called, so nothing that may change errno can come between the failed call and
// this one.
[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A pseudo-terminal. The slave stays open here as well until the run is
// over, so the master never reports a hangup and can be drained at leisure.
struct pty {
    // The value -1 marks an end that was not opened, so the destructor of an unused pair closes
    // nothing.
    int master = -1, slave = -1;
    std::string name;
    void open_pair()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            fail("pseudo-terminal");
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            fail(name);
        // drain reads until EAGAIN, so a blocking master would hang the poll loop.
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~pty()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
};

// One descriptor read into a string until its end.
struct reader {
    // Set to -1 once closed, which takes the reader out of later polls.
    int fd;
    std::string *to;
    bool ends;  // a pipe: its end means the child is done with it
};

// Reads what fd has; returns false at its end or on an error.
bool drain(int fd, std::string &to)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            to.append(buf, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means empty for now, so the descriptor stays in use; a read of 0 bytes is the end
        // and gives false.
        return n < 0 && errno == EAGAIN;
    }
}

// Runs in the child between fork and exec; ends it with 127 on failure.
[[noreturn]] void start_child(const run_opts &opts, char **argv, int in, int out, int err,
                              const pty &out_pty, const pty &tty)
{
    // The child leads a new session and process group numbered by its own pid. The timeout in run
    // kills that whole group, and TIOCSCTTY needs a session leader without a terminal.
    setsid();
    signal(SIGPIPE, SIG_DFL);
    // A blocked signal mask survives exec, so the test program's own mask must not leak into the
    // child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (opts.ctty && ioctl(tty.slave, TIOCSCTTY, 0) != 0)
        _exit(127);
    if (opts.stdin_fd >= 0)
        in = opts.stdin_fd;
    if (opts.stdout_fd >= 0)
        out = opts.stdout_fd;
    else if (opts.stdout_pty)
        out = out_pty.slave;
    else if (!opts.stdout_path.empty())
        out = open(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Out of the way first: any of them may sit on 0, 1 or 2 already when
    // our own standard handles were closed.
    int fds[] = {in, out, err};
    // The copies land at 10 or above, so no dup2 below can overwrite a source still to be copied.
    // They close on exec, while the dup2 results on 0, 1 and 2 stay open.
    for (int &fd : fds)
        if (fd < 0 || (fd = fcntl(fd, F_DUPFD_CLOEXEC, 10)) < 0)
            _exit(127);
    for (int i = 0; i < 3; ++i)
        if (dup2(fds[i], i) < 0)
            _exit(127);
    // Clearing comes before the additions, so with exact_env the child sees just the entries of
    // opts.env.
    if (opts.exact_env)
        clearenv();
    for (auto &[k, v] : opts.env)
        setenv(k.c_str(), v.c_str(), 1);
    // The output file was opened before this, so a relative stdout_path counts from the caller's
    // directory, but a relative program path counts from cwd.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
        _exit(127);
    execve(opts.program.c_str(), argv, environ);
    _exit(127);
}

}  // namespace

run_result run(const run_opts &opts)
{
    // Close-on-exec keeps the child from holding the parent's ends; with its own copy of in[1] it
    // would never see the end of its input.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        fail("pipe");
    pty out_pty, tty;
    if (opts.stdout_pty)
        out_pty.open_pair();
    if (opts.ctty)
        tty.open_pair();

    // argv points into these strings, so the vector must stay unchanged until the child has called
    // exec.
    std::vector<std::string> words{opts.program};
    words.insert(words.end(), opts.args.begin(), opts.args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // Our end of a pipe the child has left must give EPIPE, not end us; the
    // child gets SIGPIPE back at its default.
    struct sigaction ign{}, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0)
        start_child(opts, argv.data(), in[0], out[1], err[1], out_pty, tty);
    // While the parent still held these write ends, the output pipes would never reach their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // With no reader left, the child's writes to this pipe fail as they do for a closed pipeline.
    if (opts.stdout_closed) {
        close(out[0]);
        out[0] = -1;
    }

    run_result r;
    std::vector<reader> readers;
    if (out[0] >= 0)
        readers.push_back({out[0], &r.out, true});
    readers.push_back({err[0], &r.err, true});
    if (opts.stdout_pty)
        readers.push_back({out_pty.master, &r.out, false});
    if (opts.ctty)
        readers.push_back({tty.master, &r.tty, false});
    for (auto &rd : readers)
        fcntl(rd.fd, F_SETFL, O_NONBLOCK);
    int wfd = in[1];
    fcntl(wfd, F_SETFL, O_NONBLOCK);
    std::size_t fed = 0;

    auto deadline = clock::now() + std::chrono::seconds(opts.timeout_s);
    // Only pipes count: a pseudo-terminal's slave is held open here, so its master never reports
    // an end.
    auto pipes_open = [&] {
        return std::any_of(readers.begin(), readers.end(), [](const reader &rd) { return rd.ends && rd.fd >= 0; });
    };
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        // Closing the pipe gives the child end of input; with empty input this happens on the
        // first pass.
        if (wfd >= 0 && fed == opts.input.size()) {
            close(wfd);
            wfd = -1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            // The negative pid reaches the whole process group, including helpers the child
            // started that stayed in it.
            kill(-pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        std::vector<pollfd> fds;
        for (auto &rd : readers)
            if (rd.fd >= 0)
                fds.push_back({rd.fd, POLLIN, 0});
        if (wfd >= 0)
            fds.push_back({wfd, POLLOUT, 0});
        // Once the pipes are at their end only the exit is awaited.
        int wait_ms = pipes_open() ? int(left) : int(std::min<long long>(left, 10));
        if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
            fail("poll");
        if (wfd >= 0) {
            // Tried after every poll without looking at its results; the pipe is non-blocking, so
            // a full one gives EAGAIN and the same bytes are offered again.
            ssize_t w = write(wfd, opts.input.data() + fed, opts.input.size() - fed);
            if (w > 0)
                fed += std::size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                fed = opts.input.size();  // the child stopped reading
        }
        for (auto &rd : readers)
            if (rd.fd >= 0 && !drain(rd.fd, *rd.to) && rd.ends) {
                close(rd.fd);
                rd.fd = -1;
            }
        // The exit is collected only after both output pipes have ended, so nothing written there
        // is lost. A background process that keeps a pipe open therefore holds the run until its
        // deadline.
        if (!pipes_open())
            reaped = waitpid(pid, &status, WNOHANG) == pid;
    }
    // Reached after a timeout: the killed child is still waited for, so no zombie remains.
    if (!reaped)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    for (auto &rd : readers) {
        // Picks up what came in after the last pass, above all on the pseudo-terminals, which stay
        // open throughout.
        if (rd.fd >= 0)
            drain(rd.fd, *rd.to);
        if (rd.ends && rd.fd >= 0)
            close(rd.fd);
    }
    if (wfd >= 0)
        close(wfd);
    sigaction(SIGPIPE, &old, nullptr);
    // After a timeout status and signal keep their initial values, so callers must look at
    // timed_out first.
    if (!r.timed_out) {
        if (WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.signal = WTERMSIG(status);
    }
    return r;
}

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}
}  // namespace

run_result sh_in(const std::string &dir, const std::string &script)
{
    run_opts o;
    o.program = "/bin/sh";
    o.cwd = dir;
    o.timeout_s = 60;
    o.args = {"-c", script};
    return run(o);
}

run_result run_viewing(const fake_viewer &viewer, const std::string &dir, const std::vector<std::string> &args,
                       const std::string &keys)
{
    // Drops the log of earlier runs, so calls() tells of this run alone.
    std::remove(viewer.log.c_str());
    run_opts o;
    o.args = args;
    o.cwd = dir;
    o.input = keys;
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    return run(o);
}

temp_dir::temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mvtestXXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data()))
        fail("mkdtemp");
    path = tmpl;
}

// FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
// removes symbolic links themselves and leaves their targets alone.
temp_dir::~temp_dir() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string temp_dir::file(const std::string &name, const std::string &contents, int mode) const
{
    std::string p = path + "/" + name;
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fail(p);
    if (write(fd, contents.data(), contents.size()) != ssize_t(contents.size()))
        fail(p);
    // open applies the umask, and ignores the mode for a file that exists; this sets it exactly.
    // With umask 022, a mode of 0666 would otherwise become 0644.
    fchmod(fd, mode_t(mode));
    close(fd);
    return p;
}

// Adds nested directories until the path is len bytes long, in names of at most 200 bytes. From a
// base of 10 bytes to 212, 201 bytes are left after the slash; 200 would leave room for a lone
// slash, so 199 are used, giving 210, and "/d" completes it.
std::string deep_dir(const std::string &base, std::size_t len)
{
    std::string path = base;
    while (path.size() < len) {
        std::size_t left = len - path.size() - 1;  // after the slash
        std::size_t part = std::min<std::size_t>(left, 200);
        if (left - part == 1)  // no slash without a name after it
            --part;
        path += "/" + std::string(part, 'd');
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            fail(path);
    }
    return path;
}

fake_viewer::fake_viewer(const temp_dir &dir, const std::string &name, const std::string &extra)
{
    bindir = dir.path + "/bin-" + name;
    if (mkdir(bindir.c_str(), 0755) != 0)
        fail(bindir);
    log = bindir + ".log";
    path = bindir + "/" + name;
    // "$*" joins the arguments with spaces, one line a call. The extra commands run after the
    // logging, so they may set the exit status.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n" + extra + "\n";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0 || write(fd, script.data(), script.size()) != ssize_t(script.size()))
        fail(path);
    close(fd);
}

std::vector<std::string> fake_viewer::calls() const { return lines_of(slurp(log)); }

std::vector<std::string> fake_viewer::shown() const
{
    std::vector<std::string> names;
    // Takes what follows the first space at or after index 3: "-s 80x24 a b.png" gives "a b.png".
    // Without such a space npos + 1 is 0, and the whole line is kept.
    for (auto &c : calls())
        names.push_back(c.substr(c.find(' ', 3) + 1));
    return names;
}

// Only text ended by a newline counts: "a\nb" gives just "a".
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

std::string slurp(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty, so a viewer that was never started has no
    // calls.
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, std::size_t(n));
    close(fd);
    return text;
}

// Runs f in a forked copy, so changes it makes to the environment, descriptors or namespaces never
// reach the caller; only its text comes back, through a pipe.
std::string in_child(const std::function<std::string()> &f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = f();
        for (std::size_t off = 0; off < text.size();) {
            ssize_t n = write(fds[1], text.data() + off, text.size() - off);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        // Skips the exit handlers and the flushing of stdio buffers copied from the parent.
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    // Reading to the end comes before waitpid: a child with more text than the pipe holds would
    // block, and both would wait for ever.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "child crashed";
    return text;
}

namespace {

// Writes text to the file at path; false when it cannot.
bool put(const char *path, const std::string &text)
{
    // The text goes out in a single write, as the kernel takes an id map in one write only.
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

}  // namespace

// Gives the calling process its own mount namespace and returns an empty string, or else the
// reason it failed. The change cannot be undone from here, so it suits a child process that ends
// afterwards.
std::string own_mounts()
{
    // Read before unshare, because in a new user namespace without a map these calls return the
    // overflow ids. An unprivileged process must also deny setgroups before it may write gid_map.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    // Root needs no user namespace, but a container may allow only that.
    if (uid != 0 || unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        // The test's own user is root in there, so that its files stay its own.
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("user namespace map: ") + std::strerror(errno);
    }
    // Without this, mounts made later could propagate back to the namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return "";
}

// Names come in the order readdir gives them, and a directory that cannot be opened yields an
// empty list.
std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<std::string> open_fds()
{
    // The list includes the descriptor that reads the directory itself. Sorting is by text, so
    // "10" comes before "2".
    std::vector<std::string> fds = dir_entries("/proc/self/fd");
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace harness
