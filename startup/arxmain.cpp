#include "startup/arxmain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/markview.h"
#include "enc/makeargs.h"
#include "platform/charset.h"
#include "platform/dirlist.h"
#include "startup/entry.h"

static const char marker[] = "-+-+-";

// The command tail: the arguments after the program name joined with single
// blanks. It lives until the program ends; the response-file name points
// into it.
static std::string tail;

// The runs of the tail that are arguments naming existing files or values
// of options taken as given (literal), and those of the other arguments that
// are empty or hold a blank, a tab or a newline.
static std::vector<literal_span> literal;

// The vector main runs on. Like the blocks it points into, it lives until the
// program ends; held here, it stays reachable after main has returned.
static char **vector;

// The program name when the system gave none (an empty argument vector).
static char no_name[] = "markview";

// Whether arg names an entry of the file system (a dangling link too): the
// shell's expansion of a pattern hands over such names, and they may hold
// any byte.
static bool names_entry(const char *arg) { return path_exists(arg); }

// Where the arguments name a response file after options: the index of the
// argument that begins with the marker when every one before it is an option
// word or the value of one (the options' table says which take one); 0 when
// there is none.
static int marker_after_options(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        if (std::strncmp(w, marker, sizeof marker - 1) == 0)
            return names_entry(w) ? 0 : i;
        if (w[0] != '-' || ends_options(w))
            return 0;
        if (wants_value(w))
            ++i;
    }
    return 0;
}

// The vector of the response file named after the marker in argv[at], with
// the options before it between the program name and the file's words;
// *name gets the file's name.
static char **options_and_respfile(const char *prog, int argc, char **argv, int at, const char **name)
{
    // As after a marker at the start: the rest of the arguments, joined with
    // blanks, is the name.
    static std::string path;
    path = argv[at] + sizeof marker - 1;
    for (int i = at + 1; i < argc; ++i)
        path += ' ' + std::string(argv[i]);
    *name = path.c_str();
    char **words = read_respfile(prog, path.c_str());
    int n = 0;
    while (words[n])
        ++n;
    // One block for good, as the response vector is: it holds the text
    // block's address (all[0]) until the program ends.
    auto **all = static_cast<char **>(std::realloc(words, (std::size_t(n) + std::size_t(at)) * sizeof(char *)));
    if (!all) {
        report(prog, "memory exhausted", nullptr);
        std::exit(1);
    }
    std::memmove(all + at, all + 1, std::size_t(n) * sizeof(char *));
    std::copy(argv + 1, argv + at, all + 1);
    return all;
}

int arxmain(int argc, char **argv, char **envp)
{
    // What a character of a name is follows the locale, chosen once here.
    charset::start();
    bool options = true;  // no "--" yet
    bool value_next = false;  // this argument is the value of the one before, as given
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        std::size_t len = std::strlen(argv[i]);
        int as_given = options && !value_next ? value_as_given(argv[i]) : 0;
        if (options && !value_next && ends_options(argv[i]))
            options = false;
        if (names_entry(argv[i]) || as_given == 1 || value_next)
            literal.push_back({tail.size(), tail.size() + len, true});
        else if (len == 0 || std::strpbrk(argv[i], " \t\n"))
            literal.push_back({tail.size(), tail.size() + len, false});
        tail += argv[i];
        value_next = as_given == 2;
    }
    char *prog = argc > 0 && argv[0] ? argv[0] : no_name;

    // Before the marker, leading blanks are skipped, but never those of a
    // file's name.
    std::size_t skip = 0;
    std::size_t first = tail.size();
    for (const auto &s : literal)
        if (s.literal) {
            first = s.begin;
            break;
        }
    while (skip < first && is_sep(tail[skip]))
        ++skip;
    const char *rest = tail.c_str() + skip;
    bool named_file = skip == first && first < tail.size();
    int at;
    // Where each word came from, when not from the command line: a viewer
    // may be named there only.
    int typed = 0;  // the words before the first that came from elsewhere
    const char *from = nullptr;
    if (!named_file && std::strncmp(rest, marker, sizeof marker - 1) == 0) {
        from = rest + sizeof marker - 1;
        vector = read_respfile(prog, from);
        typed = 1;
    } else if ((at = marker_after_options(argc, argv)) > 0) {
        vector = options_and_respfile(prog, argc, argv, at, &from);
        typed = at;
    } else {
        // Every argument keeps its bounds, its leading blanks too.
        vector = expand_cmdline(prog, tail.c_str(), literal);
    }

    int count = 0;
    while (vector[count])
        ++count;
    word_origins.assign(std::size_t(count), nullptr);
    for (int i = 0; i < count; ++i)
        if (from ? i >= typed : makeargs_from_output(std::size_t(i)))
            word_origins[std::size_t(i)] = from ? from : "a command's output";
    return markview_main(count, vector, envp);
}
