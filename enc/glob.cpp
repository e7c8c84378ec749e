// Directory search: a wildcard word is a path whose components, between
// slashes, may hold wildcards; a backslash here is a byte of a name. Leading
// literal components are copied as they stand; each component with
// wildcards is matched against the listing of the directory reached so far,
// descending into the matching directories while more components follow.
// Every complete path goes to the name callback.
//
// All levels share the caller's path buffer of sizes::path_max; a level
// writes behind what its caller left there. walk_path and search_dir return
// the number of paths handed on, or one of the failures below.

#include <cerrno>
#include <cstring>

#include "enc/enc.h"
#include "platform/dirlist.h"
#include "platform/sizes.h"

static constexpr long too_long = -1;  // a path would not fit the buffer
static constexpr long refused = -2;  // the name callback failed
static constexpr long cannot_open = -3;  // a directory could not be opened for want of resources

static bool is_sep(token t) { return t == '/'; }

// Hands a path that the search found to on_name. One that begins with '-'
// goes as ./path, so that it stays a file name for whoever reads the list.
static int found(const char *path, name_fn on_name)
{
    if (path[0] != '-')
        return on_name(path);
    char dotted[sizes::path_max + 2] = "./";
    std::strcpy(dotted + 2, path);
    return on_name(dotted);
}

// The end of the component at p: the first 0 or separator outside a set.
static token *component_end(token *p)
{
    while (*p && !is_sep(*p)) {
        if (*p == T_SET || *p == T_NSET) {
            std::size_t n = std::size_t{p[1]} + 2;  // the marker, the count, the items
            while (n-- > 0 && *p)
                ++p;
        } else
            ++p;
    }
    return p;
}

int has_wild(const token *word)
{
    for (; *word; ++word)
        if (is_marker(*word))
            return 1;
    return 0;
}

int exists(const char *path) { return path_exists(path) ? 1 : 0; }

int glob_word(token *word, name_fn on_name, int nomatch_flag, int *match_state)
{
    if (!has_wild(word))
        return add_text(word, on_name);

    char path[sizes::path_max] = "";
    token *q = word;
    int sep = 0;
    if (is_sep(*q))
        sep = *q++;
    long r = walk_path(path, sep, q, on_name);
    if (r == too_long)
        return E_PATHLEN;
    if (r == cannot_open)
        return E_OPENDIR;
    if (r < 0)
        return E_OVERFLOW;

    if (*match_state == 2)
        return 0;
    if (r > 0) {
        *match_state = 2;
        return 0;
    }
    *match_state = 1;
    return nomatch_flag ? add_text(word, on_name) : 0;
}

long walk_path(char *path, int sep, token *pattern, name_fn on_name)
{
    std::size_t len = std::strlen(path);
    // The rest of the pattern counts as typed: a '*' is one byte.
    if (len + (sep ? 1 : 0) + tk_text_len(pattern) >= sizes::path_max)
        return too_long;

    char *w = path + len;
    bool after_sep = false;  // whether the last byte written is a separator
    if (sep) {
        *w++ = static_cast<char>(sep);
        after_sep = true;
    }
    while (*pattern) {
        token *end = pattern;
        while (*end && !is_sep(*end) && !is_marker(*end))
            ++end;
        if (is_marker(*end))
            break;
        // A literal component names what exists as typed; when nothing does,
        // the listing is searched for names that match it ignoring case.
        char *start = w;
        bool sep_before = after_sep;
        token *literal = pattern;
        for (; pattern < end; ++pattern) {
            if (*pattern >= 256)
                *w++ = static_cast<char>(*pattern >> 8);
            *w++ = static_cast<char>(*pattern);
            after_sep = false;
        }
        *w = 0;
        if (literal != end && !exists(path)) {
            w = start;
            after_sep = sep_before;
            pattern = literal;
            break;
        }
        if (*end) {
            *w++ = static_cast<char>(*end);
            after_sep = true;
            pattern = end + 1;
        }
    }
    *w = 0;

    if (*pattern == 0) {
        if (!exists(path))
            return 0;
        return found(path, on_name) < 0 ? refused : 1;
    }
    // The separator before the wildcard component is written again by
    // search_dir, in front of each name it finds.
    if (after_sep) {
        sep = static_cast<unsigned char>(*--w);
        *w = 0;
    }
    return search_dir(path, sep, pattern, on_name);
}

// Lists the folder path, whose names go at w, for the component pattern:
// with more components to come (`deeper`) each matching folder's name goes
// into subdirs, else each matching path to on_name. Returns the paths handed
// on, or a failure; cannot_open with errno set when the folder could not be
// opened for want of descriptors or memory.
static long list_dir(char *path, char *w, const token *pattern, bool deeper, name_fn on_name, growable &subdirs)
{
    std::size_t base = std::size_t(w - path);
    dir_list dir(path);
    // A folder the system has no descriptor or memory for is not empty: the
    // search cannot go on. One that may not be read, or that went away, is
    // passed over, as a shell does.
    if (int err = dir.error(); err == EMFILE || err == ENFILE || err == ENOMEM) {
        errno = err;
        return cannot_open;
    }
    long count = 0;
    while (const char *name = dir.next()) {
        if (name[0] == '.' && pattern[0] != '.')
            continue;
        // The name is matched as the file system stores it: the matcher
        // ignores case, so lower-casing a copy first would change nothing.
        if (!match_wild(pattern, name))
            continue;
        std::size_t n = std::strlen(name);
        if (base + n >= sizes::path_max)
            return too_long;
        if (!deeper) {
            std::strcpy(w, name);
            if (found(path, on_name) < 0)
                return refused;
            ++count;
        } else if (dir.is_dir()) {
            if (subdirs.count + n + 1 > subdirs.capacity &&
                grow(subdirs, subdirs.increment + n + 1, 1, 1, enc_realloc) < 0)
                return refused;
            std::memcpy(static_cast<char *>(subdirs.data) + subdirs.count, name, n + 1);
            subdirs.count += n + 1;
        }
    }
    return count;
}

long search_dir(char *path, int sep, token *pattern, name_fn on_name)
{
    std::size_t len = std::strlen(path);
    std::size_t base = len + (sep ? 1 : 0);
    // Room for "*.*" and its zero byte, what a listing of this directory
    // has always had to fit.
    if (base + 4 >= sizes::path_max)
        return too_long;

    token *end = component_end(pattern);
    token next = *end;
    *end = 0;
    char *w = path + len;
    if (sep)
        *w++ = static_cast<char>(sep);
    *w = 0;

    // The folder is listed to its end and closed before any of its
    // subfolders is searched, so that a search holds one folder open however
    // deep it goes; the subfolders that match wait in `subdirs`, each name
    // with its 0.
    growable subdirs{256, 0, 0, nullptr, nullptr};
    long count = list_dir(path, w, pattern, next != 0, on_name, subdirs);
    if (count == cannot_open) {
        if (sep && w > path + 1)
            *--w = 0;
        set_failure(E_OPENDIR, *path ? path : ".", nullptr, errno);
    }
    const char *names = static_cast<const char *>(subdirs.data);
    for (std::size_t at = 0; count >= 0 && at < subdirs.count; at += std::strlen(names + at) + 1) {
        std::strcpy(w, names + at);
        long r = walk_path(path, next, end + 1, on_name);
        count = r < 0 ? r : count + r;
    }
    enc_free(subdirs.data);
    *end = next;
    return count;
}
