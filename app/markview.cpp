#include "app/markview.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ahead.h"
#include "platform/process.h"
#include "platform/safename.h"
#include "platform/sizes.h"

flist *fl = nullptr;
std::size_t fused = 0;
std::size_t fsize = 0;
const char *vpic = "vpic.exe";
const char *vpflags = "/a /r";
bool default_viewer = true;
const char *myname = nullptr;
const char *vpic_file = nullptr;
int name_end = '\n';
int info_asked = 0;
long ahead_asked = -1;

std::size_t ahead_files()
{
    if (ahead_asked >= 0)
        return std::size_t(ahead_asked);
    return default_viewer ? 2 : 0;
}

long ahead_value(const char *text)
{
    long n = 0;
    if (!*text)
        return -1;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return -1;
        n = n * 10 + (*text - '0');
        if (n > long(ahead_max))
            return -1;
    }
    return n;
}

void *(*list_realloc)(void *block, std::size_t bytes) = plain_realloc;

static const char usage_msg[] = "usage: %s [-vf0] [-P viewer] file ...\n"
                                "   or: %s [-vf0] [-P viewer] -+-+-file\n";
static const char options_msg[] =
    "\n"
    "Shows each file with the viewer, reads keys, and writes the names of the\n"
    "marked files to standard output, which must not be a terminal unless -f.\n"
    "\n"
    "  -f              run even when standard output is a terminal\n"
    "  -v              accepted, no effect\n"
    "  -0, --print0    end each name with a NUL byte instead of a newline\n"
    "  -P viewer       the viewer instead of vpic.exe, run as: viewer /a /r file\n"
    "  --ahead=N       at a terminal, run the viewer for the next N files (and\n"
    "                  the one before) while a key is awaited; 0 to 30, 2 for\n"
    "                  vpic.exe, else 0\n"
    "  -+-+-file       the arguments are the words of file, taken literally;\n"
    "                  options may come before it\n"
    "  --              the end of the options: every later argument is a file\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "\n"
    "Keys:\n";

namespace {

// The file standard output writes to, when it is a regular one.
struct own_list {
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool any_name = false;  // its name is not known, or it has other links
    std::string base;       // the last part of its name
};

own_list find_own_list()
{
    own_list own;
    struct stat st;
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode))
        return own;
    own.regular = true;
    own.dev = st.st_dev;
    own.ino = st.st_ino;
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/fd/1", path.data(), path.size());
    if (n > 0 && std::size_t(n) < path.size() && st.st_nlink == 1) {
        path.resize(std::size_t(n));
        own.base = path.substr(path.rfind('/') + 1);
    } else
        own.any_name = true;
    return own;
}

// Whether name is the list's own file. A stat for every name would slow a
// start over many files, so only a name whose last part is the list's is
// looked at, unless the list's file has other links or its name is unknown.
bool is_own_list(const own_list &own, const char *name)
{
    if (!own.regular)
        return false;
    if (!own.any_name) {
        const char *slash = std::strrchr(name, '/');
        if (own.base != (slash ? slash + 1 : name))
            return false;
    }
    struct stat st;
    return stat(name, &st) == 0 && st.st_dev == own.dev && st.st_ino == own.ino;
}

}  // namespace

int init_list(char **argv)
{
    own_list own = find_own_list();
    int err = 0;
    bool options = true;
    for (; *argv && err == 0; ++argv) {
        if (options && ends_options(*argv))
            options = false;
        else if ((!options || (*argv)[0] != '-') && !is_own_list(own, *argv) && !install(*argv, 0))
            err = -1;
    }
    return err;
}

flist *install(const char *name, int mark)
{
    if (fused >= fsize) {
        growable g{sizes::flist_step, fsize, fused, fl, nullptr};
        if (grow(g, g.increment, sizeof(flist), sizes::flist_entry_bytes, list_realloc) < 0)
            return nullptr;
        fl = static_cast<flist *>(g.data);
        fsize = g.capacity;
    }
    flist *entry = &fl[fused++];
    entry->name = name;
    entry->mark = static_cast<std::int16_t>(mark);
    return entry;
}

int output(const flist *list, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (list[i].mark) {
            std::fputs(list[i].name, stdout);
            std::putchar(name_end);
        }
    return 0;
}

// Flushes standard output; a failed write is reported. Returns the exit code.
static int close_stdout()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int err = errno ? errno : EIO;
        std::fprintf(stderr, "%s: write error on stdout: %s\n", myname, std::strerror(err));
        return 1;
    }
    return 0;
}

// Writes the help or the version on standard output. Returns the exit code.
static int show_info()
{
    if (info_asked == 'V')
        std::printf("markview %s\n", MARKVIEW_VERSION);
    else {
        std::printf(usage_msg, myname, myname);
        std::fputs(options_msg, stdout);
        std::fputs(help_msg, stdout);
    }
    return close_stdout();
}

int markview_main(int argc, char **argv, char **)
{
    // A closed pipe on standard output must come back as EPIPE, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    // The program name as messages show it; the name itself tells where the
    // program lives.
    static std::string shown_name;
    shown_name = safe_name(argv[0]);
    myname = shown_name.c_str();
    int force = 0;
    int show_usage = parse_options(argc, argv, &force);
    if (info_asked)
        return show_info();
    if (force == 0 && isatty(1)) {
        std::fprintf(stderr, "%s: you should redirect stdout, or use option -f.\n", myname);
        return 1;
    }
    if (show_usage) {
        std::fprintf(stderr, usage_msg, myname, myname);
        return 1;
    }
    init_list(argv + 1);
    // The viewer is looked for once, before the review: along PATH, then
    // beside this program, where it is installed.
    static std::string viewer;
    if (fused > 0) {
        viewer = find_program(vpic);
        if (viewer.empty())
            viewer = find_program(vpic, program_dir(argv[0]));
        if (viewer.empty()) {
            std::fprintf(stderr, "%s: %s: viewer not found\n", myname, safe_name(vpic).c_str());
            return 1;
        }
        vpic_file = viewer.c_str();
    }
    if (nain(fl, fused) != 0)
        return 1;
    output(fl, fused);
    return close_stdout();
}
