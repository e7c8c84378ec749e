// The result list: every name of one expansion goes into cpool, one after
// the other with its zero byte, and gets an entry in nlist. While collecting
// an entry holds its name's offset in the pool, since growing the pool may
// move it; at the end each entry becomes a pointer and nlist's block is the
// argument vector.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "enc/enc.h"

growable nlist;
growable cpool;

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

int tk_to_text(char *out, std::size_t size, const token *tokens)
{
    char *w = out;
    char *const end = out + size;
    auto put = [&](unsigned c) {
        if (w != end)
            *w++ = static_cast<char>(c);
    };
    auto put_char = [&](token t) {
        if (t >= 256)
            put(t >> 8);
        put(t & 0xFF);
    };

    while (w != end && *tokens) {
        token t = *tokens++;
        if (t == T_STAR)
            put('*');
        else if (t == T_QMARK)
            put('?');
        else if ((t == T_SET || t == T_NSET) && *tokens) {
            put('[');
            if (t == T_NSET)
                put('^');
            int n = *tokens++;
            while (n > 0 && *tokens) {
                if (*tokens == T_RANGE && n >= 3 && tokens[1] && tokens[2]) {
                    put_char(tokens[1]);
                    put('-');
                    put_char(tokens[2]);
                    tokens += 3;
                    n -= 3;
                } else {
                    put_char(*tokens++);
                    --n;
                }
            }
            put(']');
        } else
            put_char(t);
    }
    if (w == end)
        return 1;
    *w = 0;
    return 0;
}

int add_text(const token *word, name_fn on_name)
{
    // No token renders to more than two bytes.
    std::size_t len = tk_len(word);
    if (len > (sizes::block_max - 1) / 2)
        return E_NOMEM;
    std::size_t size = 2 * len + 1;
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

char **collect(token *tokens, int *err, int nomatch_flag)
{
    if (!nlist.data)
        nlist = growable{sizes::nlist_step, 0, 0, nullptr, nullptr};
    if (!cpool.data)
        cpool = growable{sizes::cpool_step, 0, 0, nullptr, nullptr};
    nlist.count = 0;
    cpool.count = 0;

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
        code = glob_word(word, add_name, nomatch_flag, &match_state);
        if (code == 0 && nlist.count - start > 1)
            std::qsort(entries() + start, nlist.count - start, sizeof(char *), cmp_names);
    }
    if (code == 0 && match_state == 1 && nomatch_flag == 0)
        code = E_NOMATCH;
    // The empty name reserves the vector's closing entry.
    if (code == 0 && add_name("") < 0)
        code = E_OVERFLOW;
    *err = code;
    if (code)
        return nullptr;

    std::size_t n = nlist.count - 1;
    for (std::size_t i = 0; i < n; ++i)
        entries()[i] = pool() + offset_in(entries()[i]);
    entries()[n] = nullptr;
    return entries();
}
