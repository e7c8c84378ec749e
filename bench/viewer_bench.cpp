// How long the default viewer takes to draw one picture beside the chafa
// program and timg, in the same run, on the same files, at the same size:
// 160 x 46 cells of symbols in truecolour (vpic.exe at a terminal of 160 x 48,
// `chafa --animate=off --size=160x46`, `timg --frames=1 -g160x46`).
//
// The pictures are made here with ImageMagick, in a private directory under
// $TMPDIR (else /tmp) removed on the way out: a 24 MP JPEG and a 24 MP HEIC
// of the same fractal "photo", a 12 MP PNG of it, and an animated GIF of
// three 800 x 600 frames. Each program runs in a session of its own (no
// terminal), output to /dev/null, the three taking turns; its processor time
// (user and system) and peak resident memory come from wait4. A figure is
// the median of the runs, a ratio the median of the runs' ratios.
//
// Goals: on the JPEG at most 1/3 of chafa's time and 1/2 of its memory; on
// the others no more time than chafa.
//
// Then phone photos of 12 MP (bench/phone_photos.h): HEIC of one picture,
// HEIC of tiles, AVIF; processor time and wall time (vpic.exe decodes with
// threads), against both peers.
//
// usage: viewer_bench [-q]    -q: three runs rather than nine. The flags of
// markview_bench (-n COUNT, -m PROGRAM) are passed over.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/phone_photos.h"

extern char **environ;

namespace {

struct cost {
    bool ok = false;  // exited 0
    double secs = 0, mb = 0;
};

// Runs args (args[0] a path) in a session of its own with env, input from
// /dev/null, output to out, errors to err.
cost run(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &out,
         const std::string &err = "/dev/null")
{
    std::vector<std::string> a = args, e = env;
    std::vector<char *> argv, envp;
    for (auto &s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto &s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    cost c;
    if (rc != 0)
        return c;
    int status;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            return c;
    auto secs = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    c.secs = secs(ru.ru_utime) + secs(ru.ru_stime);
    c.mb = double(ru.ru_maxrss) / 1024.0;
    return c;
}

// The path of name along PATH, or "".
std::string find_program(const char *name)
{
    const char *p = std::getenv("PATH");
    std::string dirs = p && *p ? p : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        std::string path = dirs.substr(at, colon - at) + "/" + name;
        if (colon > at && access(path.c_str(), X_OK) == 0)
            return path;
        at = colon + 1;
    }
    return "";
}

std::string slurp(const std::string &path)
{
    std::string s;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct scratch {
    std::string path;
    scratch()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/viewer-bench-XXXXXX";
        if (mkdtemp(t.data()))
            path = t;
    }
    ~scratch()
    {
        if (!path.empty())
            run({"/bin/rm", "-rf", path}, {}, "/dev/null");
    }
};

struct picture {
    const char *label, *file;
    std::vector<std::string> make;  // convert's arguments, the file last
    bool jpeg;
};

struct side {
    const char *name;
    std::string program;
    std::vector<double> secs, mb, time_ratio, mem_ratio;
    bool failed = false;
};


// The phone photos' rows: each program draws each photo in turn, runs times;
// processor time (user and system) and wall time (from the start to the
// exit), the medians of the runs, and the medians of the runs' ratios to
// chafa and to timg. Goal: less wall time than either.
void phone_rows(const std::string &dir, const std::vector<std::string> &term, int runs, const std::string &chafa,
                const std::string &timg)
{
    phone_photos photos;
    std::string why;
    std::printf("\nPhone photos of 12 MP (4032x3024), 160x46 cells (making them...)\n");
    std::fflush(stdout);
    if (!make_phone_photos(dir, photos, why)) {
        std::printf("  %s\n", why.c_str());
        return;
    }
    struct row {
        const char *label;
        std::string file;
    } rows[] = {{"HEIC", photos.heic}, {"HEIC, tiles", photos.tiled}, {"AVIF", photos.avif}};
    std::printf("processor time / wall time, medians of %d runs taking turns\n\n", runs);
    std::printf("%-12s %17s %17s %17s %11s %11s  %s\n", "picture", "vpic.exe", "chafa",
                timg.empty() ? "(no timg)" : "timg", "vs chafa", "vs timg", "goal: wall < both");
    for (const row &p : rows) {
        const std::string programs[] = {VIEWER_BIN, chafa, timg};
        std::vector<double> cpu[3], wall[3], cpu_ratio[2], wall_ratio[2];
        bool failed[3] = {};
        for (int r = 0; r < runs; ++r) {
            cost c[3];
            double w[3] = {};
            for (int s = 0; s < 3; ++s) {
                if (programs[s].empty())
                    continue;
                std::vector<std::string> args;
                if (s == 0)
                    args = {programs[s], "/a", "/r", p.file};
                else if (s == 1)
                    args = {programs[s], "--animate=off", "--size=160x46", p.file};
                else
                    args = {programs[s], "--frames=1", "-g160x46", p.file};
                std::string out = dir + "/out";
                auto start = std::chrono::steady_clock::now();
                c[s] = run(args, term, out);
                w[s] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (r == 0) {
                    std::string o = slurp(out);
                    failed[s] = !c[s].ok || o.size() < 1000 ||
                                (s == 0 && (o.find("cannot decode") != std::string::npos ||
                                            o.find(p.file + ": ") == std::string::npos));
                }
                cpu[s].push_back(c[s].secs);
                wall[s].push_back(w[s]);
            }
            for (int s = 1; s < 3; ++s)
                if (!programs[s].empty() && c[s].secs > 0 && w[s] > 0) {
                    cpu_ratio[s - 1].push_back(c[0].secs / c[s].secs);
                    wall_ratio[s - 1].push_back(w[0] / w[s]);
                }
        }
        auto figure = [&](int s) {
            char buf[64];
            if (programs[s].empty())
                return std::string("-");
            if (failed[s])
                return std::string("did not draw it");
            std::snprintf(buf, sizeof buf, "%.3f / %.3f s", median(cpu[s]), median(wall[s]));
            return std::string(buf);
        };
        auto ratios = [&](int s) {
            char buf[64];
            if (cpu_ratio[s].empty())
                return std::string("-");
            std::snprintf(buf, sizeof buf, "%.2f / %.2f", median(cpu_ratio[s]), median(wall_ratio[s]));
            return std::string(buf);
        };
        bool met = !failed[0] && !wall_ratio[0].empty() && median(wall_ratio[0]) < 1 &&
                   (wall_ratio[1].empty() || median(wall_ratio[1]) < 1);
        std::printf("%-12s %17s %17s %17s %11s %11s  %s\n", p.label, figure(0).c_str(), figure(1).c_str(),
                    figure(2).c_str(), ratios(0).c_str(), ratios(1).c_str(), met ? "met" : "MISSED");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0)
            runs = 3;
        else if ((std::strcmp(argv[i], "-n") == 0 || std::strcmp(argv[i], "-m") == 0) && i + 1 < argc)
            ++i;
        else {
            std::fprintf(stderr, "usage: %s [-q]\n", argv[0]);
            return 2;
        }
    }
    std::string convert = find_program("convert"), chafa = find_program("chafa"), timg = find_program("timg");
    if (convert.empty() || chafa.empty()) {
        std::fprintf(stderr, "viewer_bench: needs ImageMagick's convert and chafa (make deps)\n");
        return 1;
    }
    scratch dir;
    if (dir.path.empty()) {
        std::fprintf(stderr, "viewer_bench: cannot make a temporary directory\n");
        return 1;
    }
    auto at = [&](const char *f) { return dir.path + "/" + f; };
    const std::vector<std::string> plain = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    picture pictures[] = {
        {"24 MP JPEG", "photo.jpg", {"-seed", "19", "-size", "6000x4000", "plasma:fractal", "-quality", "90"}, true},
        {"12 MP PNG", "photo.png", {at("photo.jpg"), "-resize", "4000x3000!"}, false},
        {"GIF, 3 frames", "animated.gif",
         {"-seed", "19", "-size", "800x600", "plasma:fractal", "-delay", "10", "(", "+clone", "-flop", ")",
          "(", "+clone", "-negate", ")", "-loop", "0"},
         false},
        {"24 MP HEIC", "photo.heic", {at("photo.jpg"), "-quality", "50"}, false},
    };
    std::printf("Viewer: one picture drawn in 160x46 cells of truecolour symbols\n");
    std::printf("(making the pictures with ImageMagick...)\n");
    std::fflush(stdout);
    for (auto &p : pictures) {
        std::vector<std::string> args = {convert};
        args.insert(args.end(), p.make.begin(), p.make.end());
        args.push_back(at(p.file));
        if (!run(args, plain, "/dev/null").ok) {
            std::fprintf(stderr, "viewer_bench: convert could not make %s\n", p.file);
            return 1;
        }
    }

    const std::vector<std::string> term = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=xterm-256color",
                                           "COLORTERM=truecolor", "COLUMNS=160", "LINES=48"};
    std::printf("processor time and peak memory from wait4, medians of %d runs taking turns\n\n", runs);
    std::printf("%-14s %17s %17s %17s %12s %12s  %s\n", "picture", "vpic.exe", "chafa", timg.empty() ? "(no timg)" : "timg",
                "time/chafa", "mem/chafa", "goal");
    bool all_met = true;
    std::string verdicts;
    for (auto &p : pictures) {
        std::string file = at(p.file);
        side sides[] = {{"vpic.exe", VIEWER_BIN, {}, {}, {}, {}}, {"chafa", chafa, {}, {}, {}, {}},
                        {"timg", timg, {}, {}, {}, {}}};
        for (int r = 0; r < runs; ++r) {
            cost c[3];
            for (int s = 0; s < 3; ++s) {
                if (sides[s].program.empty())
                    continue;
                std::vector<std::string> args;
                if (s == 0)
                    args = {sides[s].program, "/a", "/r", file};
                else if (s == 1)
                    args = {sides[s].program, "--animate=off", "--size=160x46", file};
                else
                    args = {sides[s].program, "--frames=1", "-g160x46", file};
                std::string out = dir.path + "/out";
                c[s] = run(args, term, out);
                if (r == 0) {
                    std::string o = slurp(out);
                    bool drew = c[s].ok && o.size() > 1000;
                    if (s == 0)
                        drew = drew && o.find(std::string(p.file) + ": ") != std::string::npos &&
                               o.find("cannot decode") == std::string::npos;
                    sides[s].failed = !drew;
                }
                sides[s].secs.push_back(c[s].secs);
                sides[s].mb.push_back(c[s].mb);
            }
            for (int s = 1; s < 3; ++s)
                if (!sides[s].program.empty() && c[s].secs > 0 && c[s].mb > 0) {
                    sides[s].time_ratio.push_back(c[0].secs / c[s].secs);
                    sides[s].mem_ratio.push_back(c[0].mb / c[s].mb);
                }
        }
        auto figure = [&](const side &s) {
            char buf[64];
            if (s.program.empty())
                return std::string("-");
            if (s.failed)
                return std::string("did not draw it");
            std::snprintf(buf, sizeof buf, "%.3f s %4.0f MB", median(s.secs), median(s.mb));
            return std::string(buf);
        };
        double tr = median(sides[1].time_ratio), mr = median(sides[1].mem_ratio);
        double time_goal = p.jpeg ? 1.0 / 3 : 1.0;
        bool met = !sides[0].failed && tr <= time_goal && (!p.jpeg || mr <= 0.5);
        all_met = all_met && met;
        char goal[96];
        if (p.jpeg)
            std::snprintf(goal, sizeof goal, "time <= 0.33, mem <= 0.50: %s", met ? "met" : "MISSED");
        else
            std::snprintf(goal, sizeof goal, "time <= 1.00: %s", met ? "met" : "MISSED");
        std::printf("%-14s %17s %17s %17s %12.2f %12.2f  %s\n", p.label, figure(sides[0]).c_str(),
                    figure(sides[1]).c_str(), figure(sides[2]).c_str(), tr, mr, goal);
        if (!sides[2].program.empty() && !sides[2].time_ratio.empty()) {
            char line[128];
            std::snprintf(line, sizeof line, "  %-14s against timg: time %.2f, memory %.2f\n", p.label,
                          median(sides[2].time_ratio), median(sides[2].mem_ratio));
            verdicts += line;
        }
        std::fflush(stdout);
    }
    std::printf("%s", verdicts.c_str());
    std::printf("viewer goals: %s\n", all_met ? "all met" : "not all met");
    phone_rows(dir.path, term, runs, chafa, timg);
    return 0;
}
