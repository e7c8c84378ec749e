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
// threads), against both peers. Then the pixel modes (pixel_modes below).
//
// usage: viewer_bench [-q] [-p [PHOTO...]]    -q: three runs rather than
// nine; -p: the pixel modes only, of the photos named if any. The flags of
// markview_bench (-n COUNT, -m PROGRAM) are passed over.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/phone_photos.h"

extern char **environ;

namespace {

struct cost {
    bool ok = false;  // exited 0
    double secs = 0, mb = 0;
};

// Runs args (args[0] a path) in a session of its own with env, input from
// in (/dev/null; a terminal there becomes the session's), output to out,
// errors to err.
cost run(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &out,
         const std::string &err = "/dev/null", const std::string &in = "/dev/null")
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
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), in == "/dev/null" ? O_RDONLY : O_RDWR, 0);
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

// ---- Pictures in pixel modes: processor time and quality ----
//
// Each program draws the picture in kitty graphics, iTerm2 images and
// sixels for a terminal of 160 x 48 cells of 10 x 20 pixels (a pseudo-
// terminal that says so is each run's controlling terminal and standard
// input, output goes to a file). What it sent is decoded back to pixels --
// kitty's payload by hand, composited over black as a dark terminal shows
// it; iTerm2's file and the sixels by ImageMagick -- and compared by PSNR
// with ImageMagick's own picture, turned upright and resized to the same
// pixels. Goal (vpic.exe): PSNR at least chafa's, time at most 0.6 of it.

struct pixels {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

// A binary PPM (P6, maxval 255) from bytes.
bool read_ppm(const std::string &b, pixels &out)
{
    std::size_t at = 0;
    int v[3] = {0, 0, 0};
    if (b.compare(0, 2, "P6") != 0)
        return false;
    at = 2;
    for (int &n : v) {
        while (at < b.size() && (std::isspace((unsigned char)b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                at = b.find('\n', at);
            if (at == std::string::npos)
                return false;
            ++at;
        }
        for (; at < b.size() && std::isdigit((unsigned char)b[at]); ++at)
            n = n * 10 + (b[at] - '0');
    }
    ++at;
    if (v[2] != 255 || v[0] <= 0 || v[1] <= 0 || b.size() - at < std::size_t(v[0]) * v[1] * 3)
        return false;
    out.w = v[0];
    out.h = v[1];
    out.rgb.assign(b.begin() + long(at), b.begin() + long(at) + long(std::size_t(v[0]) * v[1] * 3));
    return true;
}

// ImageMagick's picture of file (its arguments after it), flattened on
// black, as pixels.
pixels by_convert(const std::string &convert, const std::string &dir, const std::string &file,
                  const std::vector<std::string> &after)
{
    std::vector<std::string> args = {convert, file};
    args.insert(args.end(), after.begin(), after.end());
    for (const char *a : {"-background", "black", "-flatten", "-depth", "8"})
        args.push_back(a);
    args.push_back("ppm:" + dir + "/decoded.ppm");
    pixels p;
    if (run(args, {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, "/dev/null").ok)
        read_ppm(slurp(dir + "/decoded.ppm"), p);
    return p;
}

std::string unbase64(std::string_view s)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = value(c);
        if (v < 0)
            continue;  // padding, or a line break
        acc = acc << 6 | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(acc >> bits & 0xff);
        }
        if (c == '=')
            bits = 0;
    }
    return out;
}

// The value of key (as "s=") in kitty's control data, or -1.
int kitty_key(std::string_view control, std::string_view key)
{
    for (std::size_t at = 0; at < control.size();) {
        std::size_t end = std::min(control.find(',', at), control.size());
        std::string_view kv = control.substr(at, end - at);
        if (kv.substr(0, key.size()) == key)
            return std::atoi(std::string(kv.substr(key.size())).c_str());
        at = end + 1;
    }
    return -1;
}

// The picture in kitty graphics sequences: every chunk's payload, each
// decoded on its own, in the format (24 or 32 bits, or PNG) of the first.
pixels from_kitty(const std::string &out, const std::string &convert, const std::string &dir)
{
    std::string data;
    int f = -1, w = -1, h = -1;
    for (std::size_t at = 0; (at = out.find("\033_G", at)) != std::string::npos;) {
        std::size_t end = out.find("\033\\", at);
        if (end == std::string::npos)
            break;
        std::string_view seq(out.data() + at + 3, end - at - 3);
        std::size_t semi = seq.find(';');
        std::string_view control = seq.substr(0, semi);
        if (control.find("a=T") != std::string_view::npos) {
            f = kitty_key(control, "f=");
            w = kitty_key(control, "s=");
            h = kitty_key(control, "v=");
        }
        if (semi != std::string_view::npos)
            data += unbase64(seq.substr(semi + 1));
        at = end + 2;
    }
    pixels p;
    if (f == 100) {
        std::FILE *png = std::fopen((dir + "/kitty.png").c_str(), "wb");
        if (png) {
            std::fwrite(data.data(), 1, data.size(), png);
            std::fclose(png);
            p = by_convert(convert, dir, dir + "/kitty.png", {});
        }
        return p;
    }
    int bytes = f == 24 ? 3 : 4;
    if ((f != 24 && f != 32) || w <= 0 || h <= 0 || data.size() < std::size_t(w) * h * bytes)
        return p;
    p.w = w;
    p.h = h;
    p.rgb.resize(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const unsigned char *q = reinterpret_cast<const unsigned char *>(data.data()) + i * bytes;
        unsigned a = bytes == 4 ? q[3] : 255;
        for (int c = 0; c < 3; ++c)
            p.rgb[i * 3 + c] = (unsigned char)((q[c] * a + 127) / 255);
    }
    return p;
}

// The file of an iTerm2 inline image, or the sixel sequence, decoded by
// ImageMagick.
pixels from_file_sequence(const std::string &out, bool sixels, const std::string &convert, const std::string &dir)
{
    std::string file;
    if (sixels) {
        std::size_t at = out.find("\033P");
        std::size_t end = at == std::string::npos ? at : out.find("\033\\", at);
        if (end != std::string::npos)
            file = out.substr(at, end + 2 - at);
    } else {
        std::size_t at = out.find("\033]1337;File=");
        std::size_t colon = at == std::string::npos ? at : out.find(':', at);
        std::size_t end = colon == std::string::npos ? colon : out.find_first_of("\a\033", colon);
        if (end != std::string::npos)
            file = unbase64(std::string_view(out).substr(colon + 1, end - colon - 1));
    }
    pixels p;
    if (file.empty())
        return p;
    std::string path = dir + (sixels ? "/picture.six" : "/picture.img");
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        // ImageMagick 6 writes sixels' palette pictures as black PPMs:
        // through PNG they come out right.
        if (sixels && run({convert, "sixel:" + path, dir + "/picture.png"}, {"PATH=/usr/bin:/bin"}, "/dev/null").ok)
            path = dir + "/picture.png";
        p = by_convert(convert, dir, path, {});
    }
    return p;
}

double psnr(const pixels &a, const pixels &b)
{
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 0;
    double se = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - b.rgb[i];
        se += d * d;
    }
    double mse = se / double(a.rgb.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A pseudo-terminal of 160 x 48 cells, 1600 x 960 pixels, for the runs.
struct terminal_for_runs {
    int master = -1;
    std::string slave;
    terminal_for_runs()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = ptsname(master);
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize ws{};
        ws.ws_row = 48;
        ws.ws_col = 160;
        ws.ws_xpixel = 1600;
        ws.ws_ypixel = 960;
        if (fd < 0 || ioctl(fd, TIOCSWINSZ, &ws) != 0)
            slave.clear();
        if (fd >= 0)
            close(fd);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~terminal_for_runs()
    {
        if (master >= 0)
            close(master);
    }
    // What the runs wrote to the terminal (queries), thrown away.
    void drain()
    {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
    }
};

struct pixel_side {
    const char *name;
    std::string program;
    std::vector<double> secs, ratio;
    double db = 0;
    bool failed = false;
};

// The table of pixel modes for the pictures named, with the given runs.
// Returns whether vpic.exe met its goals in every row.
bool pixel_modes(const std::string &dir, const std::string &convert, const std::string &chafa,
                 const std::string &timg, const std::vector<std::pair<std::string, std::string>> &photos, int runs)
{
    terminal_for_runs tty;
    if (tty.slave.empty()) {
        std::printf("\n(no pseudo-terminal: the pixel modes are not measured)\n");
        return false;
    }
    std::printf("\nViewer: one picture in pixels, 160x46 cells of 10x20 pixels (a terminal of 160x48)\n");
    std::printf("processor time (median of %d runs) and PSNR against ImageMagick's picture of the same pixels\n\n",
                runs);
    std::printf("%-11s %-7s %16s %16s %16s %11s  %s\n", "picture", "mode", "vpic.exe", "chafa",
                timg.empty() ? "(no timg)" : "timg", "time/chafa", "goal: PSNR >= chafa's, time <= 0.60");
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=xterm-256color",
                                          "COLORTERM=truecolor"};
    struct way {
        const char *label, *vpic, *chafa, *timg;  // MARKVIEW_GRAPHICS, chafa -f, timg -p
    } ways[] = {{"kitty", "kitty", "kitty", "k"}, {"iTerm2", "iterm", "iterm", "i"}, {"sixels", "sixels", "sixels", ""}};
    bool all_met = true;
    for (auto &[label, file] : photos) {
        for (auto &w : ways) {
            pixel_side sides[] = {{"vpic.exe", VIEWER_BIN, {}, {}}, {"chafa", chafa, {}, {}},
                                  {"timg", *w.timg ? timg : std::string(), {}, {}}};
            std::string out = dir + "/pixels.out";
            for (int r = 0; r < runs; ++r) {
                double secs[3] = {0, 0, 0};
                for (int s = 0; s < 3; ++s) {
                    pixel_side &side = sides[s];
                    if (side.program.empty())
                        continue;
                    std::vector<std::string> args, e = env;
                    if (s == 0) {
                        args = {side.program, "/a", "/r", file};
                        e.push_back(std::string("MARKVIEW_GRAPHICS=") + w.vpic);
                    } else if (s == 1) {
                        args = {side.program, "--animate=off", "--size=160x46", "-f", w.chafa, file};
                    } else {
                        args = {side.program, "--frames=1", "-g160x46", std::string("-p") + w.timg, file};
                    }
                    cost c = run(args, e, out, "/dev/null", tty.slave);
                    tty.drain();
                    secs[s] = c.secs;
                    side.secs.push_back(c.secs);
                    if (r > 0)
                        continue;
                    std::string o = slurp(out);
                    pixels got = w.label == std::string("kitty") ? from_kitty(o, convert, dir)
                                                                 : from_file_sequence(o, *w.vpic == 's', convert, dir);
                    side.failed = !c.ok || got.rgb.empty();
                    if (side.failed)
                        continue;
                    char size[32];
                    std::snprintf(size, sizeof size, "%dx%d!", got.w, got.h);
                    side.db = psnr(got, by_convert(convert, dir, file, {"-auto-orient", "-resize", size}));
                }
                for (int s = 1; s < 3; ++s)
                    if (!sides[s].program.empty() && secs[s] > 0)
                        sides[s].ratio.push_back(secs[0] / secs[s]);
            }
            auto figure = [&](const pixel_side &s) {
                char buf[64];
                if (s.program.empty())
                    return std::string("-");
                if (s.failed)
                    return std::string("did not draw it");
                std::snprintf(buf, sizeof buf, "%.3f s %5.1f dB", median(s.secs), s.db);
                return std::string(buf);
            };
            double tr = median(sides[1].ratio);
            bool met = !sides[0].failed && !sides[1].failed && sides[0].db >= sides[1].db && tr <= 0.6;
            all_met = all_met && met;
            std::printf("%-11s %-7s %16s %16s %16s %11.2f  %s\n", label.c_str(), w.label, figure(sides[0]).c_str(),
                        figure(sides[1]).c_str(), figure(sides[2]).c_str(), tr, met ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    return all_met;
}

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
    bool only_pixels = false;
    std::vector<std::pair<std::string, std::string>> own;  // photos of one's own, for -p
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0)
            runs = 3;
        else if (std::strcmp(argv[i], "-p") == 0)
            only_pixels = true;
        else if (only_pixels && argv[i][0] != '-')
            own.emplace_back(argv[i], argv[i]);
        else if ((std::strcmp(argv[i], "-n") == 0 || std::strcmp(argv[i], "-m") == 0) && i + 1 < argc)
            ++i;
        else {
            std::fprintf(stderr, "usage: %s [-q] [-p [PHOTO...]]\n", argv[0]);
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
    if (!own.empty())
        return pixel_modes(dir.path, convert, chafa, timg, own, runs) ? 0 : 1;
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
        if (only_pixels)
            break;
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
    if (!only_pixels) {
        std::printf("viewer goals: %s\n", all_met ? "all met" : "not all met");
        phone_rows(dir.path, term, runs, chafa, timg);
    }
    bool pixels_met = pixel_modes(dir.path, convert, chafa, timg,
                                  {{"24 MP JPEG", at("photo.jpg")}, {"12 MP PNG", at("photo.png")},
                                   {"24 MP HEIC", at("photo.heic")}},
                                  runs);
    std::printf("pixel mode goals: %s\n", pixels_met ? "all met" : "not all met");
    return 0;
}
