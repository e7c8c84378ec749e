// The result list: every name of one expansion goes into cpool, one after
// the other with its zero byte, and gets an entry in nlist. While collecting
// an entry holds its name's offset in the pool, since growing the pool may
// move it; at the end each entry becomes a pointer and nlist's block is the
// argument vector.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "enc/enc.h"
#include "platform/charset.h"

growable nlist;
growable cpool;
growable nout;

static char **entries() { return static_cast<char **>(nlist.data); }
static char *pool() { return static_cast<char *>(cpool.data); }

// An entry while collecting: the offset, kept in the pointer-sized slot.
static std::uintptr_t offset_in(const char *entry) { return reinterpret_cast<std::uintptr_t>(entry); }
static char *as_entry(std::uintptr_t offset) { return reinterpret_cast<char *>(offset); }

int add_name(const char *name)
{
    if (nlist.count >= nlist.capacity &&
        grow(nlist, nlist.increment, sizeof(char *), sizes::ptr_bytes, enc_realloc) < 0)
        return -1;
    std::size_t need = std::strlen(name) + 1;
    if (cpool.count + need > cpool.capacity && grow(cpool, cpool.increment + need, 1, 1, enc_realloc) < 0)
        return -1;
    std::memcpy(pool() + cpool.count, name, need);
    entries()[nlist.count++] = as_entry(cpool.count);
    cpool.count += need;
    return 0;
}

// Hands the text of tokens to put a byte at a time: a wildcard as it is
// typed ('*', '?', a set in brackets), every other token as its bytes. Stops
// when put returns false.
template <class Put>
static void render(const token *tokens, Put put)
{
    auto put_char = [&](token t) { return (t < 256 || put(t >> 8)) && put(t & 0xFF); };
    while (*tokens) {
        token t = *tokens++;
        bool more = true;
        if (t == T_STAR)
            more = put('*');
        else if (t == T_QMARK)
            more = put('?');
        else if ((t == T_SET || t == T_NSET) && *tokens) {
            more = put('[') && (t != T_NSET || put('^'));
            int n = *tokens++;
            while (more && n > 0 && *tokens) {
                if (*tokens == T_CLASS && n >= 2 && tokens[1] >= 1 && tokens[1] <= charset::class_count) {
                    more = put('[') && put(':');
                    for (const char *c = charset::class_names[tokens[1] - 1]; more && *c; ++c)
                        more = put(static_cast<unsigned char>(*c));
                    more = more && put(':') && put(']');
                    tokens += 2;
                    n -= 2;
                } else if (*tokens == T_RANGE && n >= 3 && tokens[1] && tokens[2]) {
                    more = put_char(tokens[1]) && put('-') && put_char(tokens[2]);
                    tokens += 3;
                    n -= 3;
                } else {
                    more = put_char(*tokens++);
                    --n;
                }
            }
            more = more && put(']');
        } else
            more = put_char(t);
        if (!more)
            return;
    }
}

int tk_to_text(char *out, std::size_t size, const token *tokens)
{
    char *w = out;
    char *const end = out + size;
    render(tokens, [&](unsigned c) {
        if (w == end)
            return false;
        *w++ = static_cast<char>(c);
        return true;
    });
    if (w == end)
        return 1;
    *w = 0;
    return 0;
}

std::size_t tk_text_len(const token *tokens)
{
    std::size_t n = 0;
    render(tokens, [&](unsigned) {
        ++n;
        return true;
    });
    return n;
}

int add_text(const token *word, name_fn on_name)
{
    // No token renders to more than two bytes, but for a class's two tokens,
    // which take up to ten ("[:xdigit:]").
    std::size_t len = tk_len(word), classes = 0;
    for (const token *t = word; *t; ++t)
        classes += *t == T_CLASS;
    if (len + 3 * classes > (sizes::block_max - 1) / 2)
        return E_NOMEM;
    std::size_t size = 2 * len + 6 * classes + 1;
    auto *text = static_cast<char *>(enc_malloc(size));
    if (!text)
        return E_NOMEM;
    int r = tk_to_text(text, size, word);
    if (r == 0 && on_name(text) < 0)
        r = E_OVERFLOW;
    enc_free(text);
    return r;
}

int cmp_names(const void *a, const void *b)
{
    const char *x = pool() + offset_in(*static_cast<char *const *>(a));
    const char *y = pool() + offset_in(*static_cast<char *const *>(b));
    int d = std::strcmp(x, y);  // compares the bytes as unsigned
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Sorting one word's names. Compared through the pool, names are read from
// all over it at every step; so each is sorted by eight of its bytes, held
// beside its offset, and each run that ties there by the next eight.
struct sort_key {
    std::uint64_t bytes;    // the name's bytes from some depth on, big-endian, 0 past its end
    std::uintptr_t offset;  // where the name starts in the pool
};

// Eight bytes of name from depth on, which is not past its end.
static std::uint64_t bytes_at(const char *name, std::size_t depth)
{
    const auto *p = reinterpret_cast<const unsigned char *>(name) + depth;
    std::uint64_t k = 0;
    int i = 0;
    for (; i < 8 && p[i]; ++i)
        k = k << 8 | p[i];
    return i == 0 ? 0 : k << (8 * (8 - i));
}

static void sort_keys(sort_key *a, std::size_t n, std::size_t depth)
{
    // Bytes that all the names share (a folder's path) need no sorting.
    bool same = true;
    do {
        for (std::size_t i = 0; i < n; ++i) {
            a[i].bytes = bytes_at(pool() + a[i].offset, depth);
            same = same && a[i].bytes == a[0].bytes;
        }
        if (same && (a[0].bytes & 0xFF) == 0)
            return;
        depth += same ? 8 : 0;
    } while (same);
    std::sort(a, a + n, [](const sort_key &x, const sort_key &y) { return x.bytes < y.bytes; });
    for (std::size_t i = 0, j; i < n; i = j) {
        for (j = i + 1; j < n && a[j].bytes == a[i].bytes;)
            ++j;
        // Names that tie and go on past these bytes.
        if (j - i > 1 && (a[i].bytes & 0xFF) != 0)
            sort_keys(a + i, j - i, depth + 8);
    }
}

// Sorts the n entries from start on in ascending byte order of their names.
static void sort_names(std::size_t start, std::size_t n)
{
    char **e = entries() + start;
    // Scratch outside the seam: when it cannot be had, qsort does the same
    // work without it.
    auto *keys = static_cast<sort_key *>(std::malloc(n * sizeof(sort_key)));
    if (!keys) {
        std::qsort(e, n, sizeof(char *), cmp_names);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        keys[i].offset = offset_in(e[i]);
    sort_keys(keys, n, 0);
    for (std::size_t i = 0; i < n; ++i)
        e[i] = as_entry(keys[i].offset);
    std::free(keys);
}

// Takes the T_OUT markers out of word; returns whether it held one.
static bool take_out_marks(token *word)
{
    token *w = word;
    for (token *r = word; *r; ++r)
        if (*r != T_OUT)
            *w++ = *r;
    bool had = w != word + tk_len(word);
    *w = 0;
    return had;
}

// Notes whether the entries from start on hold a command's output. Returns
// 0, or -1 when the notes cannot grow.
static int note_output(std::size_t start, bool out)
{
    if (nout.capacity < nlist.count) {
        std::size_t more = nlist.count - nout.capacity;
        if (grow(nout, more > nout.increment ? more : nout.increment, 1, 1, enc_realloc) < 0)
            return -1;
    }
    auto *notes = static_cast<unsigned char *>(nout.data);
    for (std::size_t i = start; i < nlist.count; ++i)
        notes[i] = out;
    return 0;
}

bool from_output(std::size_t i)
{
    return i < nout.count && static_cast<const unsigned char *>(nout.data)[i] != 0;
}

char **collect(token *tokens, int *err, int nomatch_flag)
{
    if (!nlist.data)
        nlist = growable{sizes::nlist_step, 0, 0, nullptr, nullptr};
    if (!cpool.data)
        cpool = growable{sizes::cpool_step, 0, 0, nullptr, nullptr};
    if (!nout.data)
        nout = growable{sizes::nlist_step, 0, 0, nullptr, nullptr};
    nlist.count = 0;
    cpool.count = 0;
    nout.count = 0;

    int code = 0;
    int match_state = 0;
    token *p = tokens;
    while (code == 0 && *p) {
        std::size_t start = nlist.count;
        token *word = p;
        while (*p && *p != T_SEP)
            ++p;
        if (*p)
            *p++ = 0;
        bool out = take_out_marks(word);
        code = glob_word(word, add_name, nomatch_flag, &match_state);
        if (code == 0 && nlist.count - start > 1)
            sort_names(start, nlist.count - start);
        if (code == 0 && note_output(start, out) < 0)
            code = E_OVERFLOW;
    }
    if (code == 0 && match_state == 1 && nomatch_flag == 0)
        code = E_NOMATCH;
    // The empty name reserves the vector's closing entry.
    if (code == 0 && (add_name("") < 0 || note_output(nlist.count - 1, false) < 0))
        code = E_OVERFLOW;
    *err = code;
    if (code)
        return nullptr;

    std::size_t n = nlist.count - 1;
    nout.count = n;
    for (std::size_t i = 0; i < n; ++i)
        entries()[i] = pool() + offset_in(entries()[i]);
    entries()[n] = nullptr;
    return entries();
}
