// How long a person waits for the next picture: markview on a
// pseudo-terminal of 160 by 48 with the default viewer, a key pressed 0.3 s
// after each status line appears; the time from each key to the next status
// line. Once with look-ahead as it comes by default, once with --ahead=0
// (each picture drawn when its key arrives), in the same run.
//
// First 40 photos of 24 megapixels (JPEG), then ten n pressed at once, 0.3 s
// after the first status line: the time until the eleventh file's status
// line. Then phone photos, 20 of 12 megapixels (4032 x 3024) of each kind:
// HEIC of one picture, HEIC of 512 x 512 tiles (as phones store them) and
// AVIF.
//
// usage: markview_review_bench [-q] [-w] [-m PROGRAM] [-v VIEWER_DIR] [-d DIR]
//   -q   twelve JPEGs and eight phone photos of each kind, for a quick look
//   -w   each key's wait as well, for the phone photos with look-ahead
//   -m   the markview to run (the one built with this bench)
//   -v   the directory of the vpic.exe to use (by default the one beside
//        markview, else tools/)
//   -d   also the photos in DIR (every file, in name order), as one more row;
//        may be given more than once
//
// The photos are made once by ImageMagick (a plasma, so that the decoder has
// real work) in a private directory under $TMPDIR (else /tmp), removed at
// the end; the tiled HEIC is put together from tiles ImageMagick makes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/phone_photos.h"

namespace {

using clock_type = std::chrono::steady_clock;

double secs_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "markview_review_bench: %s\n", what.c_str());
    std::exit(1);
}

bool runnable(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

std::string dir_of(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int run_shell(const std::string &cmd) { return std::system(cmd.c_str()); }

// markview at a terminal of its own, its list to /dev/null.
struct session {
    pid_t pid = -1;
    int master = -1;
    std::string screen;
};

session start(const std::string &markview, const std::vector<std::string> &args, const std::string &path)
{
    session s;
    s.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (s.master < 0 || grantpt(s.master) != 0 || unlockpt(s.master) != 0)
        die("no pseudo-terminal");
    std::string slave = ptsname(s.master);
    s.pid = fork();
    if (s.pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0)
            _exit(127);
        ioctl(fd, TIOCSCTTY, 0);
        winsize ws{};
        ws.ws_row = 48;
        ws.ws_col = 160;
        ioctl(fd, TIOCSWINSZ, &ws);
        int null = open("/dev/null", O_WRONLY);
        dup2(fd, 0);
        dup2(null, 1);
        dup2(fd, 2);
        close(s.master);
        setenv("PATH", path.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
        std::vector<char *> argv{const_cast<char *>(markview.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return s;
}

// Reads the terminal for at most ms.
void pump(session &s, int ms)
{
    pollfd fd = {s.master, POLLIN, 0};
    if (poll(&fd, 1, ms) > 0) {
        char buf[65536];
        ssize_t n = read(s.master, buf, sizeof buf);
        if (n > 0)
            s.screen.append(buf, std::size_t(n));
    }
}

// Waits for the status line of file k (from 1) after offset from; returns
// the offset past it.
std::size_t wait_status(session &s, std::size_t k, std::size_t total, std::size_t from)
{
    std::string mark = "[" + std::to_string(k) + "/" + std::to_string(total) + "] ";
    auto t = clock_type::now();
    for (;;) {
        std::size_t at = s.screen.find(mark, from);
        if (at != std::string::npos)
            return at + mark.size();
        if (secs_since(t) > 60)
            die("no status line " + mark);
        pump(s, 50);
    }
}

// Reads the terminal for secs.
void linger(session &s, double secs)
{
    auto t = clock_type::now();
    while (secs_since(t) < secs)
        pump(s, 10);
}

void send(session &s, const std::string &keys)
{
    if (write(s.master, keys.data(), keys.size()) != ssize_t(keys.size()))
        die("cannot type");
}

void finish(session &s)
{
    send(s, "\033");
    auto t = clock_type::now();
    int status;
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
        pump(s, 20);
        if (secs_since(t) > 30) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
        }
    }
    close(s.master);
}

struct figures {
    std::vector<double> waits;  // key to status line, seconds
    double ten = 0;             // ten keys at once to the tenth file's status
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double pct90(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.9))];
}

double total(const std::vector<double> &v)
{
    double t = 0;
    for (double x : v)
        t += x;
    return t;
}

figures review(const std::string &markview, const std::vector<std::string> &options,
               const std::vector<std::string> &photos, const std::string &path, bool ten = true)
{
    figures f;
    std::vector<std::string> args = options;
    args.insert(args.end(), photos.begin(), photos.end());
    session s = start(markview, args, path);
    std::size_t at = wait_status(s, 1, photos.size(), 0);
    for (std::size_t k = 1; k < photos.size(); ++k) {
        linger(s, 0.3);
        send(s, "n");
        auto t = clock_type::now();
        at = wait_status(s, k + 1, photos.size(), at);
        f.waits.push_back(secs_since(t));
    }
    finish(s);
    if (!ten)
        return f;

    s = start(markview, args, path);
    at = wait_status(s, 1, photos.size(), 0);
    linger(s, 0.3);
    send(s, "nnnnnnnnnn");
    auto t = clock_type::now();
    wait_status(s, 11, photos.size(), at);
    f.ten = secs_since(t);
    finish(s);
    return f;
}

std::string ms(double secs)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f ms", secs * 1000);
    return buf;
}


// count names for the photo first: itself, then hard links to it beside it,
// named stem-02.ext on.
std::vector<std::string> copies(const std::string &first, const std::string &stem, const std::string &ext,
                                std::size_t count)
{
    std::vector<std::string> v{first};
    for (std::size_t i = 2; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "-%02zu.", i);
        std::string p = dir_of(first) + "/" + stem + name + ext;
        if (link(first.c_str(), p.c_str()) != 0)
            die("cannot make " + p);
        v.push_back(p);
    }
    return v;
}

struct phone_kind {
    std::string label;
    std::vector<std::string> photos;
};

// count of each of the phone photos, made in scratch.
std::vector<phone_kind> make_phone_kinds(const std::string &scratch, std::size_t count)
{
    std::printf("Making the phone photos (4032 x 3024 HEIC, tiled HEIC, AVIF)...\n");
    std::fflush(stdout);
    phone_photos p;
    std::string why;
    if (!make_phone_photos(scratch, p, why))
        die(why);
    return {{"HEIC, one picture", copies(p.heic, "phone", "heic", count)},
            {"HEIC, 512x512 tiles", copies(p.tiled, "tiled", "heic", count)},
            {"AVIF", copies(p.avif, "phone", "avif", count)}};
}

// The files of dir, in name order.
std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            struct stat st;
            std::string p = dir + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                v.push_back(p);
        }
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The phone photos' rows: each kind reviewed with look-ahead and without.
void phone_rows(const std::string &markview, const std::string &path, const std::vector<phone_kind> &kinds, bool each)
{
    std::printf("\nPhone photos at a 160x48 terminal, 12 MP (4032x3024), a key 0.3 s after each status line;\n"
                "time from the key to the next status line, with look-ahead (default) and --ahead=0:\n\n");
    std::printf("| photos | median | 90th percentile | --ahead=0 median | --ahead=0 90th | goal: 20 ms, 40 ms |\n"
                "|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (auto &k : kinds) {
        if (k.photos.size() < 2)
            continue;
        figures ahead = review(markview, {}, k.photos, path, false);
        figures plain = review(markview, {"--ahead=0"}, k.photos, path, false);
        bool met = median(ahead.waits) <= 0.020 && pct90(ahead.waits) <= 0.040;
        if (each) {
            std::printf("|   each key's wait (ms):");
            for (double w : ahead.waits)
                std::printf(" %.0f", w * 1000);
            std::printf(" |\n");
        }
        std::printf("| %zu %s | %s | %s | %s | %s | %s |\n", k.photos.size(), k.label.c_str(),
                    ms(median(ahead.waits)).c_str(), ms(pct90(ahead.waits)).c_str(), ms(median(plain.waits)).c_str(),
                    ms(pct90(plain.waits)).c_str(), met ? "met" : "MISSED");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = false, each = false;
    std::string markview = MARKVIEW_BIN, viewer_dir;
    std::vector<std::string> own_dirs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-q")
            quick = true;
        else if (a == "-w")
            each = true;
        else if (a == "-m" && i + 1 < argc)
            markview = argv[++i];
        else if (a == "-v" && i + 1 < argc)
            viewer_dir = argv[++i];
        else if (a == "-d" && i + 1 < argc)
            own_dirs.push_back(argv[++i]);
        else
            die("usage: markview_review_bench [-q] [-w] [-m PROGRAM] [-v VIEWER_DIR] [-d DIR]");
    }
    if (viewer_dir.empty())
        viewer_dir = runnable(dir_of(markview) + "/vpic.exe") ? dir_of(markview) : MARKVIEW_SOURCE_DIR "/tools";
    if (!runnable(viewer_dir + "/vpic.exe"))
        die("no vpic.exe in " + viewer_dir);

    const char *tmp = std::getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/markview-review-XXXXXX";
    if (!mkdtemp(scratch.data()))
        die("cannot make a scratch directory");
    std::string first = scratch + "/photo-01.jpg";
    std::printf("Making the photos (6000 x 4000 JPEG)...\n");
    std::fflush(stdout);
    if (run_shell("convert -size 1500x1000 plasma:fractal -resize '6000x4000!' -quality 90 '" + first + "'") != 0)
        die("ImageMagick's convert failed");
    std::vector<std::string> photos{first};
    std::size_t count = quick ? 12 : 40;  // room for ten keys at once
    for (std::size_t i = 2; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/photo-%02zu.jpg", i);
        std::string p = scratch + name;
        if (link(first.c_str(), p.c_str()) != 0)
            die("cannot make " + p);
        photos.push_back(p);
    }
    std::string path = viewer_dir + ":/usr/local/bin:/usr/bin:/bin";
    figures ahead = review(markview, {}, photos, path);
    figures plain = review(markview, {"--ahead=0"}, photos, path);

    std::printf("\nReview at a 160x48 terminal, %zu photos of 24 MP, viewer %s/vpic.exe,\n"
                "a key 0.3 s after each status line; time from the key to the next status line:\n\n",
                photos.size(), viewer_dir.c_str());
    std::printf("| | look-ahead (default) | --ahead=0 | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf("| median | %s | %s | %.2f | 20 ms |\n", ms(median(ahead.waits)).c_str(), ms(median(plain.waits)).c_str(),
                median(ahead.waits) / median(plain.waits));
    std::printf("| 90th percentile | %s | %s | %.2f | 40 ms |\n", ms(pct90(ahead.waits)).c_str(),
                ms(pct90(plain.waits)).c_str(), pct90(ahead.waits) / pct90(plain.waits));
    std::printf("| total of %zu keys | %s | %s | %.2f | |\n", ahead.waits.size(), ms(total(ahead.waits)).c_str(),
                ms(total(plain.waits)).c_str(), total(ahead.waits) / total(plain.waits));
    std::printf("| ten n at once | %s | %s | %.2f | |\n", ms(ahead.ten).c_str(), ms(plain.ten).c_str(),
                ahead.ten / plain.ten);
    std::printf("\nTen n at once with look-ahead took %.2f times one picture's time (--ahead=0's median); "
                "goal 1.5.\n",
                ahead.ten / median(plain.waits));
    std::fflush(stdout);

    std::vector<phone_kind> kinds = make_phone_kinds(scratch, quick ? 8 : 20);
    for (const std::string &d : own_dirs)
        kinds.push_back({d, files_in(d)});
    phone_rows(markview, path, kinds, each);
    run_shell("rm -rf '" + scratch + "'");
    return 0;
}
