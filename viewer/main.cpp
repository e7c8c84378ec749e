// vpic.exe: shows one picture in the terminal and returns.
//
//   vpic.exe [/a] [/r] file
//
// The screen is cleared, the picture drawn as large as the terminal allows
// less two rows, and a caption follows: the name (control bytes as '?'), the
// kind, the size in pixels and in bytes, or why it cannot be drawn. The flags
// are those markview hands its viewer; they change nothing. Exit status: 0
// when the file was read, 1 when it cannot be read, 2 for a wrong command
// line. Standard input is never read: the keys there are markview's.
#include "viewer/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

const char me[] = "vpic.exe";

// name with control bytes shown as '?', safe to write to a terminal.
std::string shown(const char *name)
{
    std::string s(name);
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

int usage()
{
    std::fprintf(stderr, "usage: %s [/a] [/r] file\n", me);
    return 2;
}

bool is_flag(const char *a)
{
    return a[0] == '/' && std::strchr("aArR", a[1]) && a[1] && !a[2];
}

// What the terminal offers for the picture, in cells and pixels.
viewer::request request_for(viewer::mode m)
{
    viewer::term_size t = viewer::terminal_size();
    viewer::request r;
    r.cols = t.cols;
    r.rows = t.rows > 3 ? t.rows - 2 : 1;  // the caption and markview's own line
    // The cell's shape: from the terminal where it says, else twice as high as wide.
    r.cell_w = 10;
    r.cell_h = 20;
    if (t.px_w > 0 && t.px_h > 0 && t.px_w / t.cols > 0 && t.px_h / t.rows > 0) {
        r.cell_w = t.px_w / t.cols;
        r.cell_h = t.px_h / t.rows;
    }
    bool graphics = m == viewer::mode::kitty || m == viewer::mode::iterm || m == viewer::mode::sixels;
    // Pictures fill the cell's pixels. Symbols are matched on 8 rows of
    // pixels a cell: as many a cell across as are that dense. A small picture
    // is enlarged to one pixel a cell at most, as the chafa program does.
    if (graphics) {
        r.px_w = r.cell_w;
        r.px_h = r.cell_h;
        r.zoom = 1;
    } else {
        r.px_h = 8;
        r.px_w = std::max(1, (8 * r.cell_w + r.cell_h / 2) / r.cell_h);
        r.zoom = r.cell_w;
    }
    return r;
}

struct mapped {
    void *at = MAP_FAILED;
    std::size_t size = 0;
    ~mapped()
    {
        if (at != MAP_FAILED)
            munmap(at, size);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    // Memory freed stays with the process until it ends: handing it back
    // would make the kernel stop every drawing thread to forget the pages,
    // which cost a fifth of the processor time of a small picture.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (argc < 2)
        return usage();
    for (int i = 1; i < argc - 1; ++i)
        if (!is_flag(argv[i]))
            return usage();
    const char *name = argv[argc - 1];
    if (!*name)
        return usage();

    viewer::mode m = viewer::detect(environ);
    // Whatever comes next, the last picture goes: what the screen shows is
    // always the file the caption names.
    if (m == viewer::mode::kitty)
        std::fputs("\033_Ga=d\033\\", stdout);
    std::fputs("\033[H\033[2J", stdout);
    std::fflush(stdout);

    auto fail = [&](const char *why) {
        std::fprintf(stderr, "%s: %s: %s\n", me, shown(name).c_str(), why);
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

    // The whole file is mapped for the decoders that want it at hand; the
    // others read it through the stream, so only what they read is touched.
    mapped map;
    map.size = std::size_t(st.st_size);
    if (map.size > 0)
        map.at = mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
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

    viewer::source src;
    src.file = f;
    src.size = map.size;
    src.bytes = map.at != MAP_FAILED ? static_cast<const unsigned char *>(map.at) : nullptr;
    viewer::kind k = viewer::sniff(head, n);
    if (k == viewer::kind::tiff && viewer::is_camera_raw(src))
        k = viewer::kind::raw;

    viewer::request r = request_for(m);
    viewer::image img;
    std::string why;
    std::string caption = shown(name) + ": " + viewer::kind_name(k);
    if (k != viewer::kind::unknown) {
        std::string trouble;
        if (!viewer::decode(k, src, r, img, why)) {
            trouble = ", cannot decode: " + (why.empty() ? std::string("damaged file") : shown(why.c_str()));
        } else {
            viewer::orient(img);
            if (!viewer::draw(img, r, m, stdout))
                trouble = ", cannot draw it";
        }
        if (img.full_width > 0 && img.full_height > 0)
            caption += ", " + std::to_string(img.full_width) + "x" + std::to_string(img.full_height);
        caption += trouble;
    }
    caption += ", " + std::to_string(st.st_size) + " bytes\n";
    std::fputs(caption.c_str(), stdout);
    std::fclose(f);
    std::fflush(stdout);
    return 0;
}
