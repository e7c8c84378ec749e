// What the review's journal costs the key loop: markview over COUNT names
// (100,000) with the keys coming from a pipe, one a file (Enter, Space and n
// in turn, so every file is recorded and the last key moves past the end),
// the viewer /bin/true, once with a journal and once without one (neither
// XDG_STATE_HOME nor HOME set), taking turns.
//
// Figures: markview's own processor time (user and system, read from
// /proc/PID/stat before the process is reaped, so the viewers' time is left
// out) and the whole run's with its viewers (wait4), each the median of the
// runs; the ratio is the median of the runs' ratios; per key is the
// difference of the medians over COUNT keys.
//
// Then the journal alone, in this process: journal_record for every file of
// a list of COUNT entries while a key is waiting (so nothing is flushed, as
// with keys from a pipe), and for 1,000 with none waiting (each record
// flushed to the disk, as for a person at the terminal); processor time and
// wall-clock time per key.
//
// usage: markview_bench_journal [-q] [-n COUNT] [-m PROGRAM]
//   -q          10,000 names, for a quick look
//   -n COUNT    the number of names
//   -m PROGRAM  the markview to run (the one built with this bench)
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "app/journal.h"

namespace {

struct failure {
    std::string what;
};

[[noreturn]] void die(const std::string &what) { throw failure{what}; }

// An interruption ends the review under way; the run then stops and removes
// its files.
volatile sig_atomic_t interrupted = 0;
volatile pid_t running = 0;

extern "C" void on_interrupt(int)
{
    interrupted = 1;
    if (running > 0)
        kill(running, SIGKILL);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// Processor seconds of one run: markview's own, and with its viewers.
struct cost {
    double own = 0, whole = 0;
};

// The user and system time in /proc/PID/stat of a process not yet reaped.
double own_secs(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        die("cannot read " + path);
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The fields after the command's name, which ends with the last ')'.
    const char *p = std::strrchr(buf, ')');
    if (!p)
        die("cannot parse " + path);
    unsigned long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        die("cannot parse " + path);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Runs markview over the response file list with keys written into a pipe
// on its standard input, in the environment env.
cost review(const std::string &markview, const std::string &list, const std::string &keys,
            std::vector<std::string> env)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        die("pipe failed");
    std::vector<std::string> words = {markview, "-P", "/bin/true", "-+-+-" + list};
    std::vector<char *> argv, envp;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int e = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(p[0]);
    if (e != 0)
        die("cannot run " + markview + ": " + std::strerror(e));
    running = pid;
    if (interrupted)
        kill(pid, SIGKILL);
    for (std::size_t at = 0; at < keys.size();) {
        ssize_t n = write(p[1], keys.data() + at, keys.size() - at);
        if (n < 0 && errno == EINTR && !interrupted)
            continue;
        if (n <= 0)
            break;  // it ended early: the status tells
        at += std::size_t(n);
    }
    close(p[1]);
    siginfo_t info;
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            die("waitid failed");
    cost c;
    c.own = own_secs(pid);
    int status;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            die("wait4 failed");
    running = 0;
    if (interrupted)
        die("interrupted");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("markview failed");
    auto secs = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    c.whole = secs(ru.ru_utime) + secs(ru.ru_stime);
    return c;
}

double cpu_now()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

double wall_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Microseconds of processor and wall-clock time per journal_record over a
// list of count entries, one record a file as the bench's keys give them,
// with a key waiting on standard input or none.
std::pair<double, double> record_cost(long count, bool waiting, const std::string &state)
{
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    int p[2];
    if (pipe(p) != 0 || (waiting && write(p[1], "x", 1) != 1))
        die("pipe failed");
    int saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    std::vector<flist> list(std::size_t(count), flist{"IMG_000000.jpg", 0});
    journal_open(list.data(), list.size(), false);
    double cpu = cpu_now(), wall = wall_now();
    for (long i = 0; i < count; ++i) {
        int mark = i % 3 == 0;
        list[std::size_t(i)].mark = std::int16_t(mark);
        journal_record(std::size_t(i), mark, std::size_t(i + 1));
    }
    journal_close(true);
    cpu = cpu_now() - cpu;
    wall = wall_now() - wall;
    dup2(saved, 0);
    close(saved);
    close(p[1]);
    return {cpu / double(count) * 1e6, wall / double(count) * 1e6};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string thousands(long n)
{
    std::string s = std::to_string(n);
    for (int at = int(s.size()) - 3; at > 0; at -= 3)
        s.insert(std::size_t(at), ",");
    return s;
}

int run(long count, int pairs, const std::string &markview)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/markview-jbench-XXXXXX";
    if (!mkdtemp(dir.data()))
        die("cannot make a temporary directory");
    std::string list = dir + "/list", state = dir + "/state", names, keys;
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06ld.jpg\n", i);
        names += name;
        keys += "\r n"[i % 3];
    }
    int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write(fd, names.data(), names.size()) == ssize_t(names.size());
    if (fd >= 0)
        close(fd);
    std::vector<double> own[2], whole[2], own_ratio, whole_ratio;
    try {
        if (!written)
            die("cannot write " + list);
        std::vector<std::string> base = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
        std::vector<std::string> with = base, without = base;
        with.push_back("XDG_STATE_HOME=" + state);
        std::printf("journal: markview -P /bin/true over %s names, a key a file from a pipe, %d run%s each\n",
                    thousands(count).c_str(), pairs, pairs == 1 ? "" : "s");
        std::fflush(stdout);
        for (int t = 0; t < pairs; ++t) {
            cost c[2];
            for (int k = 0; k < 2; ++k) {
                int side = (t + k) % 2;  // 0 with a journal, 1 without; taking turns
                c[side] = review(markview, list, keys, side == 0 ? with : without);
            }
            for (int side = 0; side < 2; ++side) {
                own[side].push_back(c[side].own);
                whole[side].push_back(c[side].whole);
            }
            own_ratio.push_back(c[0].own / std::max(c[1].own, 1e-9));
            whole_ratio.push_back(c[0].whole / std::max(c[1].whole, 1e-9));
        }
        std::printf("%-38s %12s %12s %7s %12s\n", "processor time per run", "journal", "none", "ratio", "per key");
        auto row = [&](const char *title, const std::vector<double> *v, const std::vector<double> &ratio) {
            double a = median(v[0]), b = median(v[1]);
            std::printf("%-38s %10.2f s %10.2f s %7.3f %9.2f us\n", title, a, b, median(ratio),
                        (a - b) / double(count) * 1e6);
        };
        row("markview alone", own, own_ratio);
        row("markview and its viewers", whole, whole_ratio);
        std::printf("\n%-38s %12s %12s\n", "journal_record alone, per key", "processor", "wall clock");
        auto [cpu_w, wall_w] = record_cost(count, true, state);
        std::printf("%-38s %9.2f us %9.2f us\n", ("a key waiting, " + thousands(count) + " files").c_str(), cpu_w,
                    wall_w);
        auto [cpu_f, wall_f] = record_cost(1000, false, state);
        std::printf("%-38s %9.2f us %9.2f us\n", "none waiting: flushed, 1,000 files", cpu_f, wall_f);
    } catch (...) {
        nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        throw;
    }
    // Every review moved past the end: no journal is left, the folders stay.
    bool left = rmdir((state + "/markview").c_str()) != 0 && errno != ENOENT;
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (left)
        std::printf("a journal was left behind after the review ended\n");
    return left ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    long count = 100000;
    int pairs = 2;
    std::string markview = MARKVIEW_BIN;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        if (std::strcmp(argv[i], "-q") == 0) {
            count = 10000;
            pairs = 3;
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char *end;
            count = std::strtol(argv[++i], &end, 10);
            bad = *end != '\0' || count < 1 || count > 10000000;
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc)
            markview = argv[++i];
        else
            bad = true;
    }
    if (bad) {
        std::fprintf(stderr, "usage: %s [-q] [-n COUNT] [-m PROGRAM]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;  // no SA_RESTART: the waits are to end
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    try {
        return run(count, pairs, markview);
    } catch (const failure &f) {
        std::fprintf(stderr, "markview_bench_journal: %s\n", f.what.c_str());
        return 1;
    }
}
