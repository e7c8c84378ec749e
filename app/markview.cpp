#include "app/markview.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "app/ahead.h"
#include "app/journal.h"
#include "platform/dirlist.h"
#include "platform/inkey.h"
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
int resume_asked = 0;
long ahead_asked = -1;
int recursive_asked = 0;
int pairs_asked = 0;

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
    "A folder stands for the files in it.\n"
    "\n"
    "  -f              run even when standard output is a terminal\n"
    "  -v              accepted, no effect\n"
    "  -0, --print0    end each name with a NUL byte instead of a newline\n"
    "  -P viewer       the viewer instead of vpic.exe, run as: viewer /a /r file\n"
    "  --viewer=COMMAND  the viewer instead of vpic.exe, run as COMMAND file, or\n"
    "                  with the file in place of each {}; split into words as a\n"
    "                  shell would, nothing expanded, no shell run; else\n"
    "                  $MARKVIEW_VIEWER. Of -P and --viewer the last one counts\n"
    "  --files-from=FILE  the names in FILE, one per line (with -0, NUL-ended),\n"
    "                  exactly as stored; - reads standard input, and the keys\n"
    "                  then come from the terminal\n"
    "  --ahead=N       at a terminal, run the viewer for the next N files (and\n"
    "                  the one before) while a key is awaited; 0 to 30, 2 for\n"
    "                  vpic.exe, else 0\n"
    "  -r, --resume    go on from where the last review of the same files stopped\n"
    "  -R, --recursive  a folder stands for its files, then those of each of its\n"
    "                  sub-folders in turn; without it, for its files alone\n"
    "  --pairs         a camera's RAW file and the JPEG or HEIC of the same shot\n"
    "                  (one name but for the extension, in one folder) are one\n"
    "                  file of the review: the picture is shown, a mark marks\n"
    "                  both, and the list gets both names\n"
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

// The blocks the list's names live in (the "./name" copies, the names of
// --files-from lists), chained so that they stay reachable until the
// program ends: each block begins with the previous block's address.
static void *held_blocks;

// A block of size bytes after the chain's link, kept until the program
// ends; null when memory runs out.
static char *held_block(std::size_t size)
{
    char *block = static_cast<char *>(std::malloc(sizeof held_blocks + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &held_blocks, sizeof held_blocks);
    held_blocks = block;
    return block + sizeof held_blocks;
}

// name as the list holds it: "./name" for one that begins with '-', so that
// neither the viewer nor the next tool takes it for an option; null when
// memory runs out.
static const char *list_name(const char *name)
{
    if (name[0] != '-')
        return name;
    std::size_t len = std::strlen(name);
    char *path = held_block(len + 3);
    if (!path)
        return nullptr;
    std::memcpy(path, "./", 2);
    std::memcpy(path + 2, name, len + 1);
    return path;
}

// What a name is to --pairs, by its extension (in any case).
enum class shot_part { none, raw, picture };

static shot_part part_of(std::string_view name, std::size_t *stem)
{
    static constexpr const char *raws[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf",
                                           "orf", "rw2", "pef", "srw", "x3f", "3fr", "iiq", "rwl"};
    static constexpr const char *pictures[] = {"jpg", "jpeg", "heic", "heif", "hif"};
    std::size_t base = name.rfind('/') + 1;  // npos + 1 is 0
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= base)
        return shot_part::none;  // no extension, or a dot file's name
    std::string ext(name.substr(dot + 1));
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    *stem = dot;
    for (const char *r : raws)
        if (ext == r)
            return shot_part::raw;
    for (const char *p : pictures)
        if (ext == p)
            return shot_part::picture;
    return shot_part::none;
}

// With --pairs: the entries of RAW files and pictures still without their
// other half, by their name up to the extension.
static std::unordered_map<std::string_view, std::size_t> lone_shots;

// Installs name, or joins it to the entry of the other half of its shot.
// Returns false when the list cannot grow.
static bool install_shot(const char *name)
{
    std::size_t stem = 0;
    shot_part part = pairs_asked ? part_of(name, &stem) : shot_part::none;
    if (part != shot_part::none) {
        auto lone = lone_shots.find(std::string_view(name, stem));
        std::size_t other_stem;
        if (lone != lone_shots.end() && part_of(fl[lone->second].name, &other_stem) != part) {
            flist &e = fl[lone->second];
            if (part == shot_part::raw)
                e.raw = name;
            else {
                e.raw = e.name;
                e.name = name;
                e.raw_first = true;
            }
            lone_shots.erase(lone);
            return true;
        }
        if (lone != lone_shots.end())
            part = shot_part::none;  // a second picture or RAW of the shot stays alone
    }
    flist *e = install(name, 0);
    if (e && part != shot_part::none)
        lone_shots.emplace(std::string_view(name, stem), std::size_t(e - fl));
    return e != nullptr;
}

// Adds name, a file, to the list unless it is the list's own file. Returns
// 0, or -1 when it could not be added.
static int add_file(const own_list &own, const char *name)
{
    if (is_own_list(own, name))
        return 0;
    const char *held = list_name(name);
    if (held && install_shot(held))
        return 0;
    std::fprintf(stderr, "%s: memory exhausted\n", myname);
    return -1;
}

// The folders being listed, from the one named down: a folder mounted
// again below itself is not gone round.
struct folder_id {
    dev_t dev;
    ino_t ino;
};
static std::vector<folder_id> folders_open;

// Adds the files of the folder dir, sorted by their bytes as a wildcard's
// matches are, dot files left out; with -R then each sub-folder in turn,
// sorted the same way, links to folders left out. Returns 0, or -1 after a
// line saying why.
static int add_folder(const own_list &own, const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: %s: cannot open: %s\n", myname, safe_name(dir).c_str(), std::strerror(errno));
        return -1;
    }
    for (const folder_id &f : folders_open)
        if (f.dev == st.st_dev && f.ino == st.st_ino)
            return 0;
    std::vector<std::string> files, folders;
    {
        dir_list list(dir.c_str());
        if (list.error()) {
            std::fprintf(stderr, "%s: %s: cannot open: %s\n", myname, safe_name(dir).c_str(),
                         std::strerror(list.error()));
            return -1;
        }
        std::string prefix = dir.back() == '/' ? dir : dir + "/";
        while (const char *n = list.next()) {
            if (n[0] == '.')
                continue;
            if (!list.is_dir())
                files.push_back(prefix + n);
            else if (!list.is_link())  // a link to a folder is followed only when named
                folders.push_back(prefix + n);
        }
    }
    std::sort(files.begin(), files.end());
    // The names live as long as the list, in one block for the folder.
    std::size_t bytes = 0;
    for (const auto &f : files)
        bytes += f.size() + 1;
    char *block = bytes ? held_block(bytes) : nullptr;
    if (bytes && !block) {
        std::fprintf(stderr, "%s: memory exhausted\n", myname);
        return -1;
    }
    for (const auto &f : files) {
        std::memcpy(block, f.c_str(), f.size() + 1);
        if (add_file(own, block) < 0)
            return -1;
        block += f.size() + 1;
    }
    if (!recursive_asked)
        return 0;
    std::sort(folders.begin(), folders.end());
    folders_open.push_back({st.st_dev, st.st_ino});
    int err = 0;
    for (std::size_t i = 0; i < folders.size() && err == 0; ++i)
        err = add_folder(own, folders[i]);
    folders_open.pop_back();
    return err;
}

// Adds name to the list: a folder's files, or the file. Returns 0, or -1.
static int add_name(const own_list &own, const char *name)
{
    // A wildcard's listing has said what most names are: a stat for each
    // of a hundred thousand would cost more than the listing did.
    struct stat st;
    if (!listed_as_file(name) && stat(name, &st) == 0 && S_ISDIR(st.st_mode))
        return add_folder(own, name);
    return add_file(own, name);
}

// Adds the names of the --files-from file path, each ended by name_end; an
// empty one is skipped, a last one without its end counts. Returns 0, or -1.
static int add_names_from(const own_list &own, const char *path)
{
    std::size_t len;
    char *block = read_files_from(path, &len, held_block);
    if (!block)
        return -1;
    char end = char(name_end);
    int err = 0;
    for (char *p = block, *stop = block + len; p < stop && err == 0;) {
        char *e = static_cast<char *>(std::memchr(p, end, std::size_t(stop - p)));
        if (!e)
            e = stop;
        *e = 0;
        if (*p)
            err = add_name(own, p);
        p = e + 1;
    }
    return err;
}

int init_list(char **argv)
{
    own_list own = find_own_list();
    int err = 0;
    bool options = true;
    while (*argv && err == 0) {
        if (options && ends_options(*argv)) {
            options = false;
            ++argv;
        } else if (options && (*argv)[0] == '-') {
            const char *files_from;
            argv += option_span(argv, &files_from);
            if (files_from)
                err = add_names_from(own, files_from);
        } else
            err = add_name(own, *argv++);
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
    *entry = flist{name, static_cast<std::int16_t>(mark)};
    return entry;
}

int output(const flist *list, std::size_t n)
{
    static bool told;  // the newline note is given once a run
    auto put = [](const char *name) {
        std::fputs(name, stdout);
        std::putchar(name_end);
        if (name_end == '\n' && !told && std::strchr(name, '\n')) {
            told = true;
            std::fprintf(stderr,
                         "%s: the list holds a name with a newline, which splits it into two lines;"
                         " -0 keeps every name whole\n",
                         myname ? myname : "markview");
        }
    };
    for (std::size_t i = 0; i < n; ++i)
        if (list[i].mark) {
            if (list[i].raw && list[i].raw_first)
                put(list[i].raw);
            put(list[i].name);
            if (list[i].raw && !list[i].raw_first)
                put(list[i].raw);
        }
    return 0;
}


// Writes standard output out (to the disk, for a file) and closes it; a
// failed write or close is reported, saying that the journal keeps the
// marks when journal_kept. Returns the exit code.
static int close_stdout(bool journal_kept = false)
{
    errno = 0;
    int err = 0;
    struct stat st;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        err = errno ? errno : EIO;
    else if (fstat(1, &st) == 0 && S_ISREG(st.st_mode) && fdatasync(1) != 0 && errno != EINVAL)
        err = errno;
    // A handle closed from the start is no error, when nothing was written.
    errno = 0;
    if (std::fclose(stdout) != 0 && err == 0 && errno != EBADF)
        err = errno ? errno : EIO;
    if (err == 0)
        return 0;
    std::fprintf(stderr, "%s: write error on stdout: %s%s\n", myname, std::strerror(err),
                 journal_kept ? "; the journal keeps the marks: -r brings them back" : "");
    return 1;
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
    if (!refused_words.empty()) {
        for (const auto &w : refused_words)
            std::fprintf(stderr, "%s: %s\n", myname, w.c_str());
        return 1;
    }
    if (info_asked)
        return show_info();
    if (force == 0 && isatty(1)) {
        std::fprintf(stderr, "%s: you should redirect stdout, or use option -f.\n", myname);
        return 1;
    }
    if (show_usage) {
        for (const auto &e : option_errors)
            std::fprintf(stderr, "%s: %s\n", myname, e.c_str());
        std::fprintf(stderr, usage_msg, myname, myname);
        return 1;
    }
    // MARKVIEW_VIEWER names the viewer when the line names none; set but
    // empty it counts as unset.
    const char *env_viewer = std::getenv("MARKVIEW_VIEWER");
    const char *viewer_from = "--viewer";
    if (default_viewer && env_viewer && *env_viewer) {
        viewer_command = env_viewer;
        default_viewer = false;
        viewer_from = "MARKVIEW_VIEWER";
    }
    if (viewer_command) {
        if (const char *why = split_viewer(viewer_command)) {
            // A --viewer that cannot be run is a mistake of the command line.
            std::fprintf(stderr, "%s: %s: %s\n", myname, viewer_from, why);
            if (viewer_command != env_viewer)
                std::fprintf(stderr, usage_msg, myname, myname);
            return 1;
        }
    }
    if (init_list(argv + 1) < 0 || keys_from_terminal() < 0)
        return 1;
    // The viewer is looked for once, before the review: along PATH, then
    // beside this program, where it is installed.
    static std::string viewer;
    if (fused > 0) {
        viewer = find_program(vpic);
        if (viewer.empty())
            viewer = find_program(vpic, program_dir(argv[0]));
        if (viewer.empty()) {
            std::fprintf(stderr,
                         "%s: %s: viewer not found (looked along PATH and beside markview;"
                         " name one with -P or --viewer)\n",
                         myname, safe_name(vpic).c_str());
            return 1;
        }
        vpic_file = viewer.c_str();
    }
    std::size_t start = fused > 0 ? journal_open(fl, fused, resume_asked != 0) : 0;
    int ended = nain(fl, fused, start);
    if (ended != 0) {
        journal_close(false);
        return 1;
    }
    output(fl, fused);
    // The journal goes only once the list is safely out.
    int status = close_stdout(journal_whole());
    journal_close(status == 0);
    // Ended from outside: the marks are out, but the caller learns that the
    // review did not end as the user would have ended it.
    if (status == 0 && inkey_signal())
        status = 128 + inkey_signal();
    return status;
}
