// How long markview takes beside bash doing the same work, in the same run.
//
// In-process figures: makeargs over three words that stress the directory
// listing, the matcher and brace expansion. markview's time is makeargs
// called R times in this process; bash's is one bash process expanding the
// word R times in a loop, less one bash process running the same loop over a
// plain word. Each figure is the best of a few trials.
//
// Whole-process figures, what a user waits for: (s) markview with nothing to
// do against `bash -c :`; then for each word, markview expanding it and
// running the viewer (/bin/true) once, the keys an ESC from a file, against
// bash doing `shopt -s nocaseglob; set -- WORD; /bin/true "$1"`. Both run in
// a session of their own with LC_ALL=C, output to /dev/null, one after the
// other in turns; each side's processor time and peak resident memory come
// from wait4 and take in what its children used. A figure is the median of
// the runs; a ratio is the median of the ratios of the runs taken together.
// bash -c runs its last command in place of itself, without a fork, which
// markview, reading a key after the viewer, cannot do; for (a) to (c) a line
// below gives bash forking as well (`...; :` after the viewer), without a
// goal. Beside (s), /bin/true alone shows what any program linked with the
// shared C library takes to start.
//
// Times are processor time, user and system, so that other work on the
// machine disturbs them little. The fixtures live in a private directory
// under $TMPDIR (else /tmp), removed on every way out.
//
// usage: markview_bench [-q] [-n COUNT] [-m PROGRAM]
//   -q          fewer repetitions, for a quick look
//   -n COUNT    entries of the large folder of (d) and (e) (1,000,000; 0: no
//               (d) and (e))
//   -m PROGRAM  the markview to run whole (the one built with this bench)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enc/makeargs.h"

namespace {

// Processor time this process has used, in seconds.
double cpu_now()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock seconds, for telling how long the fixtures took.
double wall_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A failure that ends the run; main reports it once the fixture is gone.
struct failure {
    std::string what;
};

[[noreturn]] void die(const std::string &what) { throw failure{what}; }

// The line makeargs reads, a byte at a time.
const char *line_text;
std::size_t line_pos;

int next_byte()
{
    auto c = static_cast<unsigned char>(line_text[line_pos]);
    if (c == 0)
        return -1;
    ++line_pos;
    return c;
}

// The words of one expansion of `line`.
std::size_t expand(const char *line)
{
    line_text = line;
    line_pos = 0;
    const char *msg = nullptr;
    char **v = makeargs(next_byte, &msg, 1);
    if (v == nullptr)
        die(std::string("makeargs failed: ") + (msg ? msg : "no words"));
    std::size_t n = 0;
    while (v[n] != nullptr)
        ++n;
    return n;
}

// Seconds for r expansions of word.
double time_makeargs(const std::string &word, int r)
{
    double start = cpu_now();
    for (int i = 0; i < r; ++i)
        expand(word.c_str());
    return cpu_now() - start;
}

// Seconds for r listings of the current directory with readdir and nothing
// else: the floor under case (a).
double time_listing(int r)
{
    double start = cpu_now();
    for (int i = 0; i < r; ++i) {
        DIR *d = opendir(".");
        if (d == nullptr)
            die("cannot list the fixture directory");
        while (readdir(d) != nullptr) {
        }
        closedir(d);
    }
    return cpu_now() - start;
}

// The scratch directory's path, for the signal handler and the runs.
char scratch_path[4096];

// The child being waited for, so that an interruption can end it.
volatile sig_atomic_t running_child = 0;

// What a finished process used.
struct cost {
    int status = -1;    // exit code, -1 when a signal ended it
    double secs = 0;    // processor time, user and system, its children's too
    double rss_mb = 0;  // peak resident memory, the largest of it and its children
};

// Runs argv (argv[0] a path) in a session of its own, so that it has no
// terminal, with a fixed small environment; standard input comes from the
// file in, standard output and error go to the files out and err.
cost run_process(const std::vector<std::string> &args, const char *in, const char *out, const char *err)
{
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char lc[] = "LC_ALL=C", path[] = "PATH=/usr/bin:/bin";
    // Reviews keep their journals as a user's do, in the scratch directory.
    std::string state = std::string("XDG_STATE_HOME=") + scratch_path + "/state";
    char *envp[] = {lc, path, state.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int e = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (e != 0)
        die("cannot run " + args[0] + ": " + std::strerror(e));
    running_child = pid;
    int status;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            die("wait4 failed");
    running_child = 0;
    auto secs = [](const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
    cost c;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.secs = secs(ru.ru_utime) + secs(ru.ru_stime);
    c.rss_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return c;
}

std::string read_text(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

void write_text(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        die("cannot write " + path);
    close(fd);
}

// The path of a program found along PATH.
std::string find_program(const char *name)
{
    const char *p = std::getenv("PATH");
    std::string dirs = p && *p ? p : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        std::string path = (colon > at ? dirs.substr(at, colon - at) : ".") + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
        at = colon + 1;
    }
    die(std::string("cannot find ") + name);
}

// An interrupted run ends the child it waits for and has rm -rf remove the
// scratch directory, so that no fixture of a million files is left behind;
// kill, fork, exec and waitpid are safe in a signal handler.
extern "C" void remove_and_quit(int sig)
{
    if (running_child > 0)
        kill(static_cast<pid_t>(running_child), SIGKILL);
    pid_t pid = fork();
    if (pid == 0) {
        char rm[] = "rm", rf[] = "-rf";
        char *argv[] = {rm, rf, scratch_path, nullptr};
        execv("/bin/rm", argv);
        _exit(127);
    }
    if (pid > 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    _exit(128 + sig);
}

// Removes name in the directory parent with all it holds.
void remove_tree(int parent, const char *name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *d = fdopendir(fd)) {
            while (dirent *e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                if (unlinkat(fd, e->d_name, 0) != 0 && errno == EISDIR)
                    remove_tree(fd, e->d_name);
            }
            closedir(d);
        } else
            close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A private directory under $TMPDIR (or /tmp), removed with all it holds
// when this goes or the run is interrupted.
struct scratch {
    std::string path;
    scratch()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/markview-bench-XXXXXX";
        if (templ.size() >= sizeof scratch_path || mkdtemp(templ.data()) == nullptr)
            die("cannot make a temporary directory");
        path = templ;
        std::memcpy(scratch_path, templ.c_str(), templ.size() + 1);
        struct sigaction sa {};
        sa.sa_handler = remove_and_quit;
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaction(sig, &sa, nullptr);
    }
    ~scratch()
    {
        if (chdir("/") != 0) {
            // the path is absolute; where we stand does not matter
        }
        remove_tree(AT_FDCWD, path.c_str());
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Fills the new directory dir with count empty files named by name_of(i).
// They are hard links to a few files in src, which is quicker to make and
// to remove than a file each; a file system without hard links gets files.
template <class Namer>
void fill(const std::string &dir, const std::string &src, int count, Namer name_of)
{
    if (mkdir(dir.c_str(), 0700) != 0 || (mkdir(src.c_str(), 0700) != 0 && errno != EEXIST))
        die("cannot make " + dir);
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int s = open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || s < 0)
        die("cannot open " + dir);
    static int sources = 0;
    char source[32] = "";
    int links = 0;  // to the current source; ext4 allows 65,000
    bool linking = true;
    char name[64];
    for (int i = 0; i < count; ++i) {
        name_of(i, name, sizeof name);
        if (linking && (source[0] == '\0' || links == 50000)) {
            std::snprintf(source, sizeof source, "%d", sources++);
            int fd = openat(s, source, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                die("cannot create a file in " + src);
            close(fd);
            links = 0;
        }
        if (linking && linkat(s, source, d, name, 0) == 0) {
            ++links;
            continue;
        }
        linking = false;
        int fd = openat(d, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            die("cannot create " + dir + "/" + name);
        close(fd);
    }
    close(d);
    close(s);
}

// (a): 100,000 entries; every hundredth one ends in .jpg, .JPG or .Jpg, the
// rest in extensions that share a prefix or a part with it.
const char *const jpg[] = {".jpg", ".JPG", ".Jpg"};
const char *const other[] = {".png", ".txt", ".jpeg", ".gif", ".JPEG", ".jpg.bak"};

void listing_name(int i, char *name, std::size_t size)
{
    if (i % 100 == 0)
        std::snprintf(name, size, "img%05d%s", i, jpg[i / 100 % 3]);
    else
        std::snprintf(name, size, "pic%05d%s", i, other[i % 6]);
}

// (d) and (e): a photo library, every tenth entry a JPEG picture.
void library_name(int i, char *name, std::size_t size)
{
    if (i % 10 == 0)
        std::snprintf(name, size, "IMG_%07d%s", i, jpg[i / 10 % 3]);
    else
        std::snprintf(name, size, "IMG_%07d%s", i, other[i % 6]);
}

std::string thousands(long n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string time_text(double secs)
{
    char buf[32];
    if (secs >= 1e-2)
        std::snprintf(buf, sizeof buf, "%.2f ms", secs * 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.2f us", secs * 1e6);
    return buf;
}

std::string mb_text(double mb)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", mb);
    return buf;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct bench_case {
    const char *title;
    std::string word;
    const char *dir;         // subdirectory of the scratch directory to work in
    std::size_t words;       // words that one expansion gives
    int makeargs_reps;
    int bash_reps;
    double goal;
    bool listing;            // also time a bare listing of the directory
};

// One expansion, R times in this process against bash's loop.
bool run_in_process(const scratch &tmp, const bench_case &c, int trials, int scale, const std::string &bash)
{
    if (chdir((tmp / c.dir).c_str()) != 0)
        die("cannot enter the fixture directory");
    int mr = std::max(1, c.makeargs_reps / scale), br = std::max(1, c.bash_reps / scale);
    std::size_t got = expand(c.word.c_str());  // also the warm-up
    if (got != c.words)
        die(std::string(c.title) + ": makeargs gave " + std::to_string(got) + " words, not " + std::to_string(c.words));
    auto bash_loop = [&](const std::string &word, std::size_t *count) {
        std::string script = "shopt -s nocaseglob; for ((i=0;i<" + std::to_string(br) + ";i++)); do a=(" + word +
                             "); done; echo ${#a[@]}";
        std::string out = tmp / "bash.out";
        cost k = run_process({bash, "--norc", "--noprofile", "-c", script}, "/dev/null", out.c_str(), "/dev/null");
        if (k.status != 0)
            die("bash failed");
        *count = std::strtoul(read_text(out).c_str(), nullptr, 10);
        return k.secs;
    };
    // The trials take turns, so that a slow spell of the machine falls on
    // both sides; each side keeps its best.
    double ours = 1e30, loop = 1e30, empty = 1e30, listing = 1e30;
    for (int t = 0; t < trials; ++t) {
        std::size_t bash_words = 0, plain = 0;
        loop = std::min(loop, bash_loop(c.word, &bash_words));
        if (bash_words != c.words)
            die(std::string(c.title) + ": bash gave " + std::to_string(bash_words) + " words, not " +
                std::to_string(c.words));
        empty = std::min(empty, bash_loop("x", &plain));
        ours = std::min(ours, time_makeargs(c.word, mr));
        if (c.listing)
            listing = std::min(listing, time_listing(mr));
    }
    ours /= mr;
    double per_bash = std::max(loop - empty, 1e-9) / br;
    double ratio = ours / per_bash;
    std::printf("%-46s %12s %12s %7.2f %6.2f%s\n", c.title, time_text(ours).c_str(), time_text(per_bash).c_str(), ratio,
                c.goal, ratio <= c.goal ? "" : "  missed");
    if (c.listing)
        std::printf("%-46s %12s %12s %7.2f\n", "    of which listing the directory (readdir)",
                    time_text(listing / mr).c_str(), "", listing / mr / per_bash);
    std::fflush(stdout);
    return ratio <= c.goal;
}

struct whole_case {
    std::string name;         // "(a)"
    std::string title;
    std::string dir;          // subdirectory of the scratch directory to work in
    std::string word;         // empty: start-up alone
    std::size_t words;        // words the word gives
    int runs;
    double time_goal;
    double mem_goal;          // 0: none
    bool fork_row;            // also time bash forking for the viewer
};

struct verdicts {
    std::vector<std::string> met, missed;
    bool unmeasured = false;  // a case could not be run
    void add(const std::string &what, bool ok) { (ok ? met : missed).push_back(what); }
};

void print_row(const std::string &title, const std::string &ours, const std::string &theirs, double ratio,
               double goal, bool ok)
{
    std::printf("%-46s %12s %12s %7.3f %6.2f  %s\n", title.c_str(), ours.c_str(), theirs.c_str(), ratio, goal,
                ok ? "met" : "missed");
}

// The whole program and bash, each run c.runs times, taking turns.
void run_whole(const scratch &tmp, const whole_case &c, const std::string &markview, const std::string &bash,
               verdicts &v)
{
    if (chdir((tmp / c.dir).c_str()) != 0)
        die("cannot enter the fixture directory");
    std::vector<std::string> ours = {markview}, theirs = {bash, "--norc", "--noprofile", "-c"};
    std::vector<std::string> count_ours = ours, count_theirs = theirs, forking = theirs;
    if (c.word.empty()) {
        theirs.push_back(":");
    } else {
        for (auto *args : {&ours, &count_ours})
            args->insert(args->end(), {"-P", "/bin/true", c.word});
        theirs.push_back("shopt -s nocaseglob; set -- " + c.word + "; /bin/true \"$1\"");
        // bash runs the last command of -c in its own process, without a
        // fork; markview, which reads a key afterwards, cannot.
        forking.push_back(theirs.back() + "; :");
        count_theirs.push_back("shopt -s nocaseglob; set -- " + c.word + "; echo $#");
    }
    std::string keys = tmp / "keys", err = tmp / "err", out = tmp / "out";

    // First a run of each that also tells the number of words: markview's
    // Ctrl-G key reports "name index/count". This warms the caches as well.
    std::string failed;
    if (!c.word.empty()) {
        cost k = run_process(count_ours, (tmp / "keys-count").c_str(), "/dev/null", err.c_str());
        std::string text = read_text(err);
        std::size_t slash = text.rfind('/');
        std::size_t got = slash == std::string::npos ? 0 : std::strtoul(text.c_str() + slash + 1, nullptr, 10);
        if (k.status != 0 || got != c.words) {
            std::string first = text.substr(0, text.find('\n'));
            failed = k.status != 0 ? "markview failed (" + (first.empty() ? "status " + std::to_string(k.status) : first) + ")"
                                   : "markview gave " + thousands(long(got)) + " names, not " + thousands(long(c.words));
        }
        cost b = run_process(count_theirs, "/dev/null", out.c_str(), "/dev/null");
        std::size_t bash_words = std::strtoul(read_text(out).c_str(), nullptr, 10);
        if (b.status != 0 || bash_words != c.words)
            die(c.title + ": bash gave " + thousands(long(bash_words)) + " words, not " + thousands(long(c.words)));
    } else if (run_process(ours, keys.c_str(), "/dev/null", err.c_str()).status != 0) {
        failed = "markview failed (" + read_text(err).substr(0, read_text(err).find('\n')) + ")";
    }
    // A markview that fails is not timed; bash still is, for its figures.
    bool ok = failed.empty();
    std::vector<double> our_secs, their_secs, secs_ratio, our_mb, their_mb, mb_ratio, floor_secs, floor_ratio,
        fork_secs, fork_ratio;
    for (int t = 0; t < c.runs; ++t) {
        cost a, b, f;
        if (t % 2 == 0 && ok)
            a = run_process(ours, keys.c_str(), "/dev/null", "/dev/null");
        b = run_process(theirs, "/dev/null", "/dev/null", "/dev/null");
        if (t % 2 == 1 && ok)
            a = run_process(ours, keys.c_str(), "/dev/null", "/dev/null");
        if ((ok && a.status != 0) || b.status != 0)
            die(c.title + ": a run failed");
        our_secs.push_back(a.secs);
        their_secs.push_back(b.secs);
        secs_ratio.push_back(a.secs / std::max(b.secs, 1e-9));
        our_mb.push_back(a.rss_mb);
        their_mb.push_back(b.rss_mb);
        mb_ratio.push_back(a.rss_mb / std::max(b.rss_mb, 1e-9));
        if (c.fork_row && ok) {
            f = run_process(forking, "/dev/null", "/dev/null", "/dev/null");
            fork_secs.push_back(f.secs);
            fork_ratio.push_back(a.secs / std::max(f.secs, 1e-9));
        }
        if (c.word.empty()) {
            // The least that any program linked with the shared C library takes.
            f = run_process({"/bin/true"}, "/dev/null", "/dev/null", "/dev/null");
            floor_secs.push_back(f.secs);
            floor_ratio.push_back(f.secs / std::max(b.secs, 1e-9));
        }
    }
    if (!ok) {
        std::printf("%-46s %12s %12s\n", (c.name + " " + c.title).c_str(), "failed", time_text(median(their_secs)).c_str());
        if (c.mem_goal > 0)
            std::printf("%-46s %12s %12s\n", "    peak resident memory", "", mb_text(median(their_mb)).c_str());
        std::printf("    %s\n", failed.c_str());
        v.add(c.name + " (not measured)", false);
        v.unmeasured = true;
        std::fflush(stdout);
        return;
    }
    double r = median(secs_ratio);
    print_row(c.name + " " + c.title, time_text(median(our_secs)), time_text(median(their_secs)), r, c.time_goal,
              r <= c.time_goal);
    v.add(c.name + (c.mem_goal > 0 ? " time" : ""), r <= c.time_goal);
    if (!fork_secs.empty())
        std::printf("%-46s %12s %12s %7.3f\n", "    bash forking for the viewer (...; :)", "",
                    time_text(median(fork_secs)).c_str(), median(fork_ratio));
    if (!floor_secs.empty())
        std::printf("%-46s %12s %12s %7.3f\n", "    /bin/true alone, for comparison", time_text(median(floor_secs)).c_str(),
                    "", median(floor_ratio));
    if (c.mem_goal > 0) {
        double m = median(mb_ratio);
        print_row("    peak resident memory", mb_text(median(our_mb)), mb_text(median(their_mb)), m, c.mem_goal,
                  m <= c.mem_goal);
        v.add(c.name + " memory", m <= c.mem_goal);
    }
    std::fflush(stdout);
}

int run(bool quick, int count, const std::string &markview)
{
    int trials = quick ? 1 : 3;
    int scale = quick ? 10 : 1;
    int runs = quick ? 5 : 1;  // divides the whole-process runs

    std::string bash = find_program("bash");
    std::string stars;
    for (int i = 0; i < 10; ++i)
        stars += "*a";
    stars += "*b";
    std::string braces = "x";
    for (int i = 0; i < 11; ++i)
        braces += "{a,b}";
    int matches = (count + 9) / 10;

    scratch tmp;
    double start = wall_now();
    std::printf("making the fixtures in %s: 100,000 entries for (a)", tmp.path.c_str());
    if (count > 0)
        std::printf(", %s for (d) and (e)", thousands(count).c_str());
    std::printf("\n");
    std::fflush(stdout);
    fill(tmp / "listing", tmp / "sources", 100000, listing_name);
    if (count > 0)
        fill(tmp / "library", tmp / "sources", count, library_name);
    if (mkdir((tmp / "long").c_str(), 0700) != 0)
        die("cannot make " + tmp / "long");
    write_text(tmp / ("long/" + std::string(200, 'a')), "");
    write_text(tmp / "keys", "\033");
    write_text(tmp / "keys-count", "\007\033");
    std::printf("made in %.1f s\n\n", wall_now() - start);

    std::printf("in-process: makeargs here, bash's loop less an empty one, best of %d\n", trials);
    std::printf("%-46s %12s %12s %7s %6s\n", "case (processor time per expansion)", "markview", "bash", "ratio", "goal");
    const bench_case cases[] = {
        {"(a) *.jpg, 100,000 entries, 1% match", "*.jpg", "listing", 1000, 10, 10, 0.75, true},
        {"(b) *a*a...*b (10 stars), a name of 200 a's", stars, "long", 1, 20000, 20000, 1.0, false},
        {"(c) x{a,b}...{a,b} (11 groups), 2,048 words", braces, ".", 2048, 400, 400, 1.0, false},
    };
    bool in_process_met = true;
    for (auto &c : cases)
        in_process_met = run_in_process(tmp, c, trials, scale, bash) && in_process_met;
    std::printf("%s\n\n", in_process_met ? "every in-process goal met" : "an in-process goal was missed");

    std::vector<whole_case> whole = {
        {"(s)", "start-up alone (bash -c :)", ".", "", 0, 1000 / runs, 0.6, 0, false},
        {"(a)", "*.jpg, 100,000 entries, 1% match", "listing", "*.jpg", 1000, 50 / runs, 0.7, 0, true},
        {"(b)", "*a*a...*b (10 stars), a name of 200 a's", "long", stars, 1, 200 / runs, 0.8, 0, true},
        {"(c)", "x{a,b}...{a,b} (11 groups), 2,048 words", ".", braces, 2048, 200 / runs, 0.8, 0, true},
    };
    if (count > 0) {
        std::string each = thousands(count) + " entries, " + thousands(matches) + " match";
        whole.push_back({"(d)", "*.jpg, " + each, "library", "*.jpg", std::size_t(matches), quick ? 3 : 7, 0.75, 1.0, false});
        whole.push_back({"(e)", "*, " + thousands(count) + " entries", "library", "*", std::size_t(count), quick ? 3 : 5,
                         0.5, 0.6, false});
    }
    std::printf("whole processes: markview -P /bin/true WORD, keys ESC; bash: set -- WORD; /bin/true \"$1\"\n");
    std::printf("processor time and peak memory from wait4, medians of runs taking turns\n");
    std::printf("%-46s %12s %12s %7s %6s\n", "case (per run)", "markview", "bash", "ratio", "goal");
    verdicts v;
    for (auto &c : whole)
        run_whole(tmp, c, markview, bash, v);
    if (chdir("/") != 0)
        die("cannot leave the fixture directory");

    auto join = [](const std::vector<std::string> &list) {
        std::string s;
        for (auto &x : list)
            s += (s.empty() ? "" : ", ") + x;
        return s;
    };
    std::printf("\ngoals met: %s\n", v.met.empty() ? "none" : join(v.met).c_str());
    std::printf("goals missed: %s\n", v.missed.empty() ? "none" : join(v.missed).c_str());
    std::printf("%s\n", v.missed.empty() && in_process_met ? "every goal met" : "a goal was missed");
    std::printf("removing the fixtures\n");
    std::fflush(stdout);
    return v.unmeasured ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    long count = 1000000;
    std::string markview = MARKVIEW_BIN;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        if (std::strcmp(argv[i], "-q") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char *end;
            count = std::strtol(argv[++i], &end, 10);
            bad = *end != '\0' || count < 0 || count > 100000000;
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            // The runs start in the fixture directories.
            char *path = realpath(argv[++i], nullptr);
            bad = path == nullptr;
            markview = path ? path : "";
            std::free(path);
        } else
            bad = true;
    }
    if (bad) {
        std::fprintf(stderr, "usage: %s [-q] [-n COUNT] [-m PROGRAM]\n", argv[0]);
        return 2;
    }
    try {
        return run(quick, int(count), markview);
    } catch (const failure &f) {
        std::fprintf(stderr, "markview_bench: %s\n", f.what.c_str());
        return 1;
    }
}
