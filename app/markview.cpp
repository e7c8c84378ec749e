#include "app/markview.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/sizes.h"

flist *fl = nullptr;
std::size_t fused = 0;
std::size_t fsize = 0;
const char *vpic = "vpic.exe";
const char *vpflags = "/a /r";
const char *myname = nullptr;

static void *plain_realloc(void *block, std::size_t bytes) { return std::realloc(block, bytes); }
void *(*list_realloc)(void *block, std::size_t bytes) = plain_realloc;

static const char usage_msg[] = "usage: %s [-vf] file ...\n";
static char taken_slot[] = "-f";  // stands in for a -P value given on its own

// Whether arg ends the options: after it every argument is a file.
static bool ends_options(const char *arg) { return std::strcmp(arg, "--") == 0; }

int parse_options(int argc, char **argv, int *force)
{
    int show_usage = 0;
    for (int i = 1; i < argc && !ends_options(argv[i]); ++i) {
        if (argv[i][0] != '-')
            continue;
        const char *par = argv[i] + 1;
        int followed = 1;
        while (*par && followed) {
            switch (*par++) {
            case 'v':
                break;
            case 'f':
                ++*force;
                break;
            case 'P': {
                followed = 0;
                const char *value = nullptr;
                if (*par)
                    value = par;
                else if (i + 1 < argc) {
                    value = argv[++i];
                    argv[i] = taken_slot;
                } else
                    ++show_usage;
                if (show_usage == 0)
                    vpic = value;
                break;
            }
            default:
                ++show_usage;
                followed = 0;
                break;
            }
        }
    }
    return show_usage;
}

int init_list(char **argv)
{
    int err = 0;
    bool options = true;
    for (; *argv && err == 0; ++argv) {
        if (options && ends_options(*argv))
            options = false;
        else if ((!options || (*argv)[0] != '-') && !install(*argv, 0))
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
    char *copy = static_cast<char *>(list_realloc(nullptr, std::strlen(name) + 1));
    if (!copy)
        return nullptr;
    flist *entry = &fl[fused++];
    std::strcpy(copy, name);
    entry->name = copy;
    entry->mark = static_cast<std::int16_t>(mark);
    return entry;
}

int output(const flist *list, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (list[i].mark)
            std::puts(list[i].name);
    return 0;
}

int markview_main(int argc, char **argv, char **)
{
    // A closed pipe on standard output must come back as EPIPE, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    myname = argv[0];
    int force = 0;
    int show_usage = parse_options(argc, argv, &force);
    if (force == 0 && isatty(1)) {
        std::fprintf(stderr, "%s: you should redirect stdout, or use option -f.\n", myname);
        return 1;
    }
    if (show_usage) {
        std::fprintf(stderr, usage_msg, myname);
        return 1;
    }
    init_list(argv + 1);
    if (nain(fl, fused) != 0)
        return 1;
    errno = 0;
    output(fl, fused);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int err = errno ? errno : EIO;
        std::fprintf(stderr, "%s: write error on stdout: %s\n", myname, std::strerror(err));
        return 1;
    }
    return 0;
}
