// vpic.exe: shows one picture in the terminal and returns.
//
//   vpic.exe [/a] [/r] [/z CX,CY] file
//
// The screen is cleared, the picture drawn as large as the terminal allows
// less two rows, and a caption follows on one row: the name as markview
// shows names, the kind, what the camera recorded, the size in pixels and
// in bytes, or why it cannot be drawn. The flags are those markview hands
// its viewer. Exit status: 0 when the file was read, 1 when it cannot be
// read or what was drawn cannot be written, 2 for a wrong command line.
// Standard input is never read: the keys there are markview's.
#include "platform/charset.h"
#include "platform/safename.h"
#include "viewer/image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

extern char **environ;

namespace {

const char me[] = "vpic.exe";

// The caption in room columns, on one row. The name comes first: its last
// part always, cut keeping its end only when it alone is too wide; then the
// parts after it, from the left, as many as fit beside it; then as much of
// the rest of the name as the room left allows, after "...". Each part is
// its joining text and its text, both shown as names are.
std::string fit_caption(const std::string &name, const std::vector<std::string> &parts, int room)
{
    int whole = name_width(name);
    std::size_t slash = name.find_last_of('/');
    int least = whole;
    if (slash != std::string::npos && slash + 1 < name.size())
        least = std::min(whole, name_width(std::string_view(name).substr(slash + 1)) + 3);
    if (least > room)
        return fit_name(name, room);
    std::string tail;
    int used = least;
    for (const std::string &p : parts) {
        std::string s = safe_name(p);
        int w = name_width(s);
        if (used + w > room)
            break;
        used += w;
        tail += s;
    }
    return fit_name(name, room - (used - least)) + tail;
}

int usage()
{
    std::fprintf(stderr, "usage: %s [/a] [/r] [/z CX,CY] file\n", me);
    return 2;
}

// Output that did not reach the terminal is a failure, said on standard
// error, as markview says it of its list.
int write_error()
{
    int e = errno;
    std::fprintf(stderr, "%s: write error on stdout: %s\n", me, std::strerror(e ? e : EIO));
    return 1;
}

// What the command line asks for.
struct options {
    const char *name = nullptr;
    bool zoomed = false;
    int centre_x = 500, centre_y = 500;  // thousandths of the upright picture
};

// A number from 0 to 1000 at p, digits only; p moves past it. -1 when none.
int thousandths(const char *&p)
{
    int n = -1;
    for (int digits = 0; std::isdigit((unsigned char)*p); ++p)
        if (++digits > 4 || (n = (n < 0 ? 0 : n * 10) + (*p - '0')) > 1000)
            return -1;
    return n;
}

// /z CX,CY: the centre of a zoomed view.
bool take_centre(const char *v, options &o)
{
    int x = thousandths(v);
    if (x < 0 || *v++ != ',')
        return false;
    int y = thousandths(v);
    if (y < 0 || *v)
        return false;
    o.zoomed = true;
    o.centre_x = x;
    o.centre_y = y;
    return true;
}

// The flags markview hands its viewer: '/' and one letter, in either case;
// a flag with a taker takes the next word as its value. /a and /r change
// nothing.
struct flag {
    char letter;
    bool (*take)(const char *value, options &o);
};
constexpr flag flags[] = {{'a', nullptr}, {'r', nullptr}, {'z', take_centre}};

// The flags, then the file, last and never empty; false for anything else.
bool parse(int argc, char **argv, options &o)
{
    int i = 1;
    for (; i < argc - 1; ++i) {
        const char *a = argv[i];
        const flag *f = nullptr;
        if (a[0] == '/' && a[1] && !a[2])
            for (const flag &g : flags)
                if (g.letter == std::tolower((unsigned char)a[1]))
                    f = &g;
        if (!f)
            return false;
        if (f->take && (++i >= argc - 1 || !f->take(argv[i], o)))
            return false;
    }
    if (i != argc - 1 || !*argv[i])
        return false;
    o.name = argv[i];
    return true;
}

// The caption for a picture whose decoding outlasts the time allowed, and
// the end of such a run, as the processor time runs out.
std::string late_caption;

void on_late(int)
{
    ssize_t n = write(1, late_caption.data(), late_caption.size());
    (void)n;
    _exit(0);
}

// r within what a screen can show: a terminal that says it is bigger
// (COLUMNS=99999) gets a picture of at most 2^18 cells, drawn from at most
// 2^24 pixels, in the cells' shape.
viewer::request bounded(viewer::request r)
{
    constexpr double max_cells = 1 << 18, max_pixels = 1 << 24;
    r.cols = std::clamp(r.cols, 1, 1000);
    r.rows = std::clamp(r.rows, 1, 500);
    if (double cells = double(r.cols) * r.rows; cells > max_cells) {
        double f = std::sqrt(max_cells / cells);
        r.cols = std::max(1, int(r.cols * f));
        r.rows = std::max(1, int(r.rows * f));
    }
    r.cell_w = std::clamp(r.cell_w, 1, 256);
    r.cell_h = std::clamp(r.cell_h, 1, 256);
    double px = double(r.cols) * r.rows * std::max(r.cell_w, r.px_w) * std::max(r.cell_h, r.px_h);
    if (px > max_pixels) {
        double f = std::sqrt(max_pixels / px);
        r.cell_w = std::max(1, int(r.cell_w * f));
        r.cell_h = std::max(1, int(r.cell_h * f));
        r.px_w = std::max(1, int(r.px_w * f));
        r.px_h = std::max(1, int(r.px_h * f));
    }
    return r;
}

// Whether the decoder of k wants the whole file at hand: those whose
// libraries read from memory, and TIFF-shaped files, which LibRaw is asked
// about.
bool wants_bytes(viewer::kind k)
{
    using viewer::kind;
    return k == kind::webp || k == kind::heif || k == kind::avif || k == kind::raw || k == kind::tiff;
}

// The size bytes of fd into to; false when fewer came, the file cut short
// since its size was learned.
bool read_all(int fd, std::size_t size, std::vector<unsigned char> &to)
{
    to.resize(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t r = pread(fd, to.data() + got, size - got, off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += std::size_t(r);
    }
    to.resize(got);
    return got == size;
}

}  // namespace

int main(int argc, char **argv)
{
    // Memory freed stays with the process until it ends: handing it back
    // would make the kernel stop every drawing thread to forget the pages,
    // which cost a fifth of the processor time of a small picture.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Names are shown by the locale's characters, as markview shows them.
    charset::start();
    // A pipe closed under the picture is a write error like any other.
    std::signal(SIGPIPE, SIG_IGN);
    options opt;
    if (!parse(argc, argv, opt))
        return usage();
    const char *name = opt.name;

    viewer::terminal term = viewer::detect(environ);
    // Whatever comes next, the last picture goes: what the screen shows is
    // always the file the caption names.
    viewer::clear(term, stdout);
    if (std::fflush(stdout) != 0)
        return write_error();

    auto fail = [&](const char *why) {
        std::fprintf(stderr, "%s: %s: %s\n", me, safe_name(name).c_str(), why);
        return 1;
    };
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd < 0) {
        // A directory cannot be opened for reading on some systems: say so.
        if (stat(name, &st) == 0 && S_ISDIR(st.st_mode))
            return fail("Is a directory");
        return fail(std::strerror(errno));
    }
    if (fstat(fd, &st) != 0)
        return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return fail("Is a directory");
    if (!S_ISREG(st.st_mode))
        return fail("Not a regular file");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return fail(std::strerror(errno));
    }
    // Big reads: a photo is read in a few hundred calls, not thousands.
    std::setvbuf(f, nullptr, _IOFBF, std::size_t(1) << 16);
    unsigned char head[64];
    std::size_t n = std::fread(head, 1, sizeof head, f);
    if (std::ferror(f)) {
        int e = errno;
        std::fclose(f);
        return fail(std::strerror(e));
    }
    std::rewind(f);

    // The decoders that want the whole file at hand get it read, never
    // mapped: a file cut short while it is read would end the program.
    viewer::source src;
    src.file = f;
    viewer::kind k = viewer::sniff(head, n);
    std::vector<unsigned char> bytes;
    std::string why;
    bool changed = false, too_big = false;
    if (wants_bytes(k)) {
        too_big = !viewer::within_budget(0, 0, std::uint64_t(st.st_size), why);
        if (!too_big)
            changed = !read_all(fd, std::size_t(st.st_size), bytes);
        src.bytes = bytes.data();
        src.size = bytes.size();
    }
    viewer::term_size t = viewer::terminal_size();
    // Libraries that cannot be asked to stop (libheif's tiles) are stopped
    // here: past the time allowed the caption says so, nothing more.
    late_caption = fit_caption(name,
                               {std::string(": ") + viewer::kind_name(k), std::string(", cannot decode: ") + viewer::too_slow,
                                ", " + std::to_string(st.st_size) + " bytes"},
                               t.cols - 1) +
                   "\n";
    std::signal(SIGPROF, on_late);
    viewer::start_allowance();
    if (k == viewer::kind::tiff && src.bytes && viewer::is_camera_raw(src))
        k = viewer::kind::raw;

    viewer::request r = bounded(viewer::request_for(term, t));
    if (opt.zoomed)
        r = viewer::zoom_request(r, opt.centre_x, opt.centre_y);
    viewer::image img;
    std::vector<std::string> parts{std::string(": ") + viewer::kind_name(k)};
    if (k != viewer::kind::unknown) {
        if (too_big && k != viewer::kind::tiff) {
            parts.push_back(", cannot decode: " + why);
        } else if (!viewer::decode(k, src, r, img, why)) {
            parts.push_back(", cannot decode: " + (why.empty() ? std::string("damaged file") : why));
            // The size as the picture would stand.
            if (img.orientation >= 5)
                std::swap(img.full_width, img.full_height);
        } else {
            if (opt.zoomed)
                viewer::zoom_in(img, r);
            viewer::orient(img);
            // Drawing is bounded by the terminal's size, not the file's.
            itimerval off{};
            setitimer(ITIMER_PROF, &off, nullptr);
            if (!img.damage.empty())
                parts.push_back(", " + img.damage);
            if (!viewer::draw(img, r, term, stdout))
                parts.push_back(", cannot draw it");
        }
        // What the camera recorded, then the size, where it fits.
        std::vector<std::string> words = viewer::shot_words(img.shot);
        for (const std::string &w : words)
            parts.push_back("  " + w);
        if (img.full_width > 0 && img.full_height > 0)
            parts.push_back((words.empty() ? ", " : "  ") + std::to_string(img.full_width) + "x" +
                            std::to_string(img.full_height));
    }
    // A file that changed while it was read may not be the picture drawn.
    struct stat now;
    if (changed || fstat(fd, &now) != 0 || now.st_size != st.st_size || now.st_ino != st.st_ino ||
        now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != st.st_ctim.tv_sec || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec)
        parts.insert(parts.begin() + 1, ", file changed while read");
    parts.push_back(", " + std::to_string(st.st_size) + " bytes");
    // The last column is left free, as on markview's status line: writing
    // there makes some terminals wrap.
    std::string caption = fit_caption(name, parts, t.cols - 1) + "\n";
    std::fputs(caption.c_str(), stdout);
    std::fclose(f);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return write_error();
    return 0;
}
