// How long the expander takes over three words that stress the directory
// listing, the matcher and brace expansion, each set beside bash doing the
// same expansion (nocaseglob, C locale) in the same run.
//
// markview's time is makeargs called R times in this process; bash's is one
// bash process expanding the word R times in a loop, less one bash process
// running the same loop over a plain word. Times are processor time, user and
// system, so that other work on the machine disturbs them little; each figure
// is the best of a few trials, and the ratio is markview's time over bash's.
//
// usage: markview_bench [-q]     -q: fewer repetitions, for a quick look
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "enc/makeargs.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Processor time this process has used, in seconds.
double cpu_now()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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

// Runs bash expanding word r times; returns the processor seconds it took
// and puts the number of words of the last expansion in *count.
double run_bash(const std::string &word, int r, std::size_t *count)
{
    std::string script = "shopt -s nocaseglob; for ((i=0;i<" + std::to_string(r) + ";i++)); do a=(" + word +
                         "); done; echo ${#a[@]}";
    int out[2];
    if (pipe(out) != 0)
        die("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char bash[] = "bash", norc[] = "--norc", noprofile[] = "--noprofile", dash_c[] = "-c";
    char *argv[] = {bash, norc, noprofile, dash_c, script.data(), nullptr};

    pid_t pid;
    int err = posix_spawnp(&pid, "bash", &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        die("cannot run bash");
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            die("wait4 failed");
    auto secs = [](const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("bash failed");
    *count = std::strtoul(text.c_str(), nullptr, 10);
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// The scratch directory's path for the signal handler.
char scratch_path[4096];

// An interrupted run has rm -rf remove the scratch directory, so that the
// fixture of 100,000 files is not left behind; fork, exec and waitpid are
// safe in a signal handler.
extern "C" void remove_and_quit(int sig)
{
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

// A private directory under $TMPDIR (or /tmp), removed with all it holds
// when this goes or the run is interrupted.
struct scratch {
    fs::path path;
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
            // remove_all takes the absolute path; where we stand does not matter
        }
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void touch(const fs::path &p)
{
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        die("cannot create " + p.string());
    close(fd);
}

// 100,000 entries; every hundredth one ends in .jpg, .JPG or .Jpg, the rest
// in extensions that share a prefix or a part with it.
void make_listing(const fs::path &dir)
{
    static const char *const jpg[] = {".jpg", ".JPG", ".Jpg"};
    static const char *const other[] = {".png", ".txt", ".jpeg", ".gif", ".JPEG", ".jpg.bak"};
    fs::create_directory(dir);
    char name[32];
    for (int i = 0; i < 100000; ++i) {
        if (i % 100 == 0)
            std::snprintf(name, sizeof name, "img%05d%s", i, jpg[i / 100 % 3]);
        else
            std::snprintf(name, sizeof name, "pic%05d%s", i, other[i % 6]);
        touch(dir / name);
    }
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

void print_time(double secs)
{
    if (secs >= 1e-2)
        std::printf("%9.2f ms", secs * 1e3);
    else
        std::printf("%9.2f us", secs * 1e6);
}

int run(bool quick)
{
    int trials = quick ? 1 : 3;
    int scale = quick ? 10 : 1;

    std::string stars;
    for (int i = 0; i < 10; ++i)
        stars += "*a";
    std::string braces = "x";
    for (int i = 0; i < 11; ++i)
        braces += "{a,b}";
    std::vector<bench_case> cases = {
        {"(a) *.jpg, 100,000 entries, 1% match", "*.jpg", "listing", 1000, 10, 10, 0.75, true},
        {"(b) *a*a...*b (10 stars), a name of 200 a's", stars + "*b", "long", 1, 20000, 20000, 1.0, false},
        {"(c) x{a,b}...{a,b} (11 groups), 2,048 words", braces, ".", 2048, 400, 400, 1.0, false},
    };

    scratch tmp;
    std::printf("making 100,000 files in %s\n", tmp.path.c_str());
    std::fflush(stdout);
    make_listing(tmp.path / "listing");
    fs::create_directory(tmp.path / "long");
    touch(tmp.path / "long" / std::string(200, 'a'));

    std::printf("%-46s %12s %12s %7s %6s\n", "case (processor time per expansion)", "markview", "bash", "ratio", "goal");
    bool met = true;
    for (auto &c : cases) {
        if (chdir((tmp.path / c.dir).c_str()) != 0)
            die("cannot enter the fixture directory");
        int mr = std::max(1, c.makeargs_reps / scale), br = std::max(1, c.bash_reps / scale);
        std::size_t got = expand(c.word.c_str());  // also the warm-up
        if (got != c.words)
            die(std::string(c.title) + ": makeargs gave " + std::to_string(got) + " words, not " +
                std::to_string(c.words));
        // The trials take turns, so that a slow spell of the machine falls
        // on both sides; each side keeps its best.
        double ours = 1e30, loop = 1e30, empty = 1e30, listing = 1e30;
        for (int t = 0; t < trials; ++t) {
            std::size_t bash_words = 0, plain = 0;
            loop = std::min(loop, run_bash(c.word, br, &bash_words));
            if (bash_words != c.words)
                die(std::string(c.title) + ": bash gave " + std::to_string(bash_words) + " words, not " +
                    std::to_string(c.words));
            empty = std::min(empty, run_bash("x", br, &plain));
            ours = std::min(ours, time_makeargs(c.word, mr));
            if (c.listing)
                listing = std::min(listing, time_listing(mr));
        }
        ours /= mr;
        double bash = std::max(loop - empty, 1e-9) / br;
        double ratio = ours / bash;
        met = met && ratio <= c.goal;
        std::printf("%-46s ", c.title);
        print_time(ours);
        std::printf("  ");
        print_time(bash);
        std::printf(" %7.2f %6.2f%s\n", ratio, c.goal, ratio <= c.goal ? "" : "  missed");
        if (c.listing) {
            listing /= mr;
            std::printf("%-46s ", "    of which listing the directory (readdir)");
            print_time(listing);
            std::printf("  %12s %7.2f\n", "", listing / bash);
        }
        std::fflush(stdout);
    }
    if (chdir("/") != 0)
        die("cannot leave the fixture directory");
    std::printf("%s\n", met ? "every goal met" : "a goal was missed");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "-q") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fprintf(stderr, "usage: %s [-q]\n", argv[0]);
        return 2;
    }
    try {
        return run(quick);
    } catch (const failure &f) {
        std::fprintf(stderr, "markview_bench: %s\n", f.what.c_str());
        return 1;
    }
}
