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

    viewer::terminal term = viewer::detect(environ);
    // Whatever comes next, the last picture goes: what the screen shows is
    // always the file the caption names.
    viewer::clear(term, stdout);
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

    viewer::request r = viewer::request_for(term, viewer::terminal_size());
    viewer::image img;
    std::string why;
    std::string caption = shown(name) + ": " + viewer::kind_name(k);
    if (k != viewer::kind::unknown) {
        std::string trouble;
        if (!viewer::decode(k, src, r, img, why)) {
            trouble = ", cannot decode: " + (why.empty() ? std::string("damaged file") : shown(why.c_str()));
        } else {
            viewer::orient(img);
            if (!viewer::draw(img, r, term, stdout))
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
