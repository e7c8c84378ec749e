// The options: one table, read by parse_options and by the entry's search
// for a response file named after options.
//
// A row is an option's short letter, its long name, whether it takes a
// value, and whether the entry hands that value over unexpanded. A short option's letters may be joined (-vf0); a letter that takes a
// value ends the word, with the rest of it as the value or, when nothing is
// left, the next word (-Pview, -P view). A long option takes its value after
// '=' or as the next word (--name=value, --name value). Adding an option is
// one row here and its case in take_option.

#include "app/markview.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/ahead.h"
#include "platform/dirlist.h"
#include "platform/safename.h"

std::vector<std::string> option_errors;
std::vector<std::string> refused_words;
std::vector<const char *> word_origins;

namespace {

// What take_option acts on: the short letter, or one of these for an option
// that has none.
enum : int {
    opt_version = 0x100,
    opt_files_from,
    opt_viewer,
    opt_ahead,
    opt_pairs,
};

struct option_row {
    char letter;       // -x, or 0 when there is none
    const char *name;  // --name, or null when there is none
    bool value;        // takes a value
    int code;          // the letter, or an own code beyond every letter
    bool as_given = false;  // the value of --name is never expanded
};

const option_row rows[] = {
    {'v', nullptr, false, 'v'},
    {'f', nullptr, false, 'f'},
    {'0', "print0", false, '0'},
    {'h', "help", false, 'h'},
    {'r', "resume", false, 'r'},
    {'R', "recursive", false, 'R'},
    {0, "pairs", false, opt_pairs},
    {0, "version", false, opt_version},
    {'P', nullptr, true, 'P'},
    {0, "files-from", true, opt_files_from, true},
    {0, "viewer", true, opt_viewer, true},
    {0, "ahead", true, opt_ahead},
};

// The row of the letter c, or null.
const option_row *by_letter(char c)
{
    for (const auto &r : rows)
        if (r.letter && r.letter == c)
            return &r;
    return nullptr;
}

// The row of the long name in [name, name + len), or null.
const option_row *by_name(const char *name, std::size_t len)
{
    for (const auto &r : rows)
        if (r.name && std::strlen(r.name) == len && std::strncmp(r.name, name, len) == 0)
            return &r;
    return nullptr;
}

// The line for an option given no value.
std::string missing_value(int code)
{
    switch (code) {
    case 'P':
        return "-P needs a viewer";
    case opt_viewer:
        return "--viewer needs a command";
    case opt_files_from:
        return "--files-from needs a file";
    case opt_ahead:
        return "--ahead needs a number from 0 to " + std::to_string(ahead_max);
    }
    return "an option needs a value";
}

// Acts on the option of the row's code with its value (null for an option
// that takes none). Returns 1 for a value it cannot take, after its line in
// option_errors, else 0.
int take_option(int code, const char *value, int *force)
{
    switch (code) {
    case 'v':
        break;
    case 'f':
        ++*force;
        break;
    case '0':
        name_end = 0;
        break;
    case 'h':
        info_asked = 'h';
        break;
    case 'r':
        resume_asked = 1;
        break;
    case 'R':
        recursive_asked = 1;
        break;
    case opt_pairs:
        pairs_asked = 1;
        break;
    case opt_version:
        if (info_asked == 0)
            info_asked = 'V';
        break;
    case 'P':
        if (!*value) {
            option_errors.push_back("-P: an empty program name");
            return 1;
        }
        vpic = value;
        viewer_command = nullptr;
        default_viewer = false;
        break;
    case opt_viewer:
        viewer_command = value;
        default_viewer = false;
        break;
    case opt_files_from:
        break;  // read where it stands, as the list is built
    case opt_ahead:
        ahead_asked = ahead_value(value);
        if (ahead_asked >= 0)
            return 0;
        if (*value)
            option_errors.push_back("--ahead: " + safe_name(value) + " is not a number from 0 to " +
                                    std::to_string(ahead_max));
        else
            option_errors.push_back(missing_value(code));
        return 1;
    }
    return 0;
}

}  // namespace

bool ends_options(const char *arg) { return std::strcmp(arg, "--") == 0; }

bool wants_value(const char *w)
{
    if (w[0] != '-')
        return false;
    if (w[1] == '-') {
        const option_row *r = by_name(w + 2, std::strlen(w + 2));
        return r && r->value;
    }
    for (const char *par = w + 1; *par; ++par) {
        const option_row *r = by_letter(*par);
        if (!r)
            return false;
        if (r->value)
            return par[1] == 0;
    }
    return false;
}

// Where the word argv[i] came from, when not from the command line.
static const char *origin_of(int i)
{
    return std::size_t(i) < word_origins.size() ? word_origins[std::size_t(i)] : nullptr;
}

// Whether the option of the row r, in the word argv[i], names a viewer where
// no viewer may be named; refused_words then says so. joined: the word holds
// the viewer too (-Prm, --viewer=sh), so that a file of that name, which the
// shell's * hands over, would name it.
static bool viewer_refused(const option_row *r, char **argv, int i, bool joined)
{
    if (r->code != 'P' && r->code != opt_viewer)
        return false;
    const char *from = origin_of(i);
    if (from)
        refused_words.push_back(safe_name(from) + ": " + safe_name(argv[i]) +
                                ": a viewer is named on the command line only");
    else if (joined && path_exists(argv[i]))
        refused_words.push_back(safe_name(argv[i]) + ": names a file, never a viewer (put -- before the names)");
    else
        return false;
    return true;
}

static std::string unknown(const std::string &option)
{
    return "unknown option " + safe_name(option) + " (a file of that name? put -- before the names)";
}

int parse_options(int argc, char **argv, int *force)
{
    int show_usage = 0;
    option_errors.clear();
    refused_words.clear();
    // The value of an option at argv[i] whose own word holds none: the next
    // word (which init_list then skips, as option_span says); null when there
    // is none.
    auto next_word = [&](int &i) -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    for (int i = 1; i < argc && !ends_options(argv[i]); ++i) {
        if (argv[i][0] != '-')
            continue;
        if (argv[i][1] == '-') {
            const char *name = argv[i] + 2;
            const char *eq = std::strchr(name, '=');
            const option_row *r = by_name(name, eq ? std::size_t(eq - name) : std::strlen(name));
            if (r && viewer_refused(r, argv, i, eq != nullptr)) {
                if (r->value && !eq)
                    next_word(i);
                continue;
            }
            const char *value = nullptr;
            if (r && r->value)
                value = eq ? eq + 1 : next_word(i);
            if (!r || (eq && !r->value)) {
                option_errors.push_back(unknown(argv[i]));
                ++show_usage;
            } else if (r->value && !value) {
                option_errors.push_back(missing_value(r->code));
                ++show_usage;
            } else if (show_usage == 0 || !r->value)
                show_usage += take_option(r->code, value, force);
            continue;
        }
        int at = i;
        for (const char *par = argv[at] + 1; *par; ++par) {
            const option_row *r = by_letter(*par);
            if (!r) {
                option_errors.push_back(unknown(std::string("-") + *par));
                ++show_usage;
                break;
            }
            if (viewer_refused(r, argv, at, par[1] != 0)) {
                if (!par[1])
                    next_word(i);
                break;
            }
            if (!r->value) {
                take_option(r->code, nullptr, force);
                continue;
            }
            const char *value = par[1] ? par + 1 : next_word(i);
            if (!value) {
                option_errors.push_back(missing_value(r->code));
                ++show_usage;
            } else if (show_usage == 0)
                show_usage += take_option(r->code, value, force);
            break;
        }
    }
    return show_usage;
}

int value_as_given(const char *w)
{
    if (w[0] != '-' || w[1] != '-')
        return 0;
    const char *eq = std::strchr(w + 2, '=');
    const option_row *r = by_name(w + 2, eq ? std::size_t(eq - w - 2) : std::strlen(w + 2));
    if (!r || !r->as_given)
        return 0;
    return eq ? 1 : 2;
}

int option_span(char **argv, const char **files_from)
{
    *files_from = nullptr;
    const char *w = argv[0];
    int span = wants_value(w) && argv[1] ? 2 : 1;
    if (w[0] == '-' && w[1] == '-') {
        const char *eq = std::strchr(w + 2, '=');
        const option_row *r = by_name(w + 2, eq ? std::size_t(eq - w - 2) : std::strlen(w + 2));
        if (r && r->code == opt_files_from)
            *files_from = eq ? eq + 1 : argv[1];
    }
    return span;
}
