/*
 * Picks the character rule from the locale's codeset and answers case folding and class membership
 * under it. start() or use() sets chosen and wide_case, the shared state that in_class() reads on
 * each call, so a later change of rule changes its answers. A class travels as a number:
 * class_named() turns a name into one, and both switches over k must keep the order of
 * class_names.
 */
#include "platform/charset.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <langinfo.h>

namespace charset {

rule chosen = utf8;
bool wide_case = false;

// codeset in upper case without '-' and '_', in buf of size n; false when
// it does not fit.
static bool squeeze(const char *codeset, char *buf, std::size_t n)
{
    std::size_t k = 0;
    for (const char *p = codeset; *p; ++p) {
        char c = *p;
        if (c == '-' || c == '_')
            continue;
        // One place is kept for the 0, so a buffer of 16 takes 15 characters.
        if (k + 1 == n)
            return false;
        buf[k++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buf[k] = 0;
    return true;
}

bool is_sjis_codeset(const char *codeset)
{
    // Longer than every name compared below, so a codeset that does not fit cannot be one of them.
    char name[16];
    if (!squeeze(codeset, name, sizeof name))
        return false;
    for (const char *sjis_name : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"})
        if (std::strcmp(name, sjis_name) == 0)
            return true;
    return false;
}

const char *start(const char *locale)
{
    // A locale that cannot be had leaves the one in force, C at first.
    std::setlocale(LC_CTYPE, locale);
    const char *codeset = nl_langinfo(CODESET);
    char name[16];
    chosen = is_sjis_codeset(codeset) ? sjis : utf8;
    // "utf-8" squeezes to "UTF8" and turns wide folding on; any other codeset under the utf8 rule
    // folds ASCII letters alone.
    wide_case = chosen == utf8 && squeeze(codeset, name, sizeof name) && std::strcmp(name, "UTF8") == 0;
    return codeset;
}

void use(rule r, bool wide)
{
    chosen = r;
    wide_case = wide;
}

std::uint32_t fold_wide(std::uint32_t c)
{
    if (c >= stray)
        return c;
    // Lowering first brings variants together: U+03C2 and U+03C3 both end as U+03A3. U+212A goes
    // to k, then K (0x4B), below 0x80, so it is returned unchanged.
    auto f = static_cast<std::uint32_t>(std::towupper(std::towlower(static_cast<wint_t>(c))));
    return f < 0x80 ? c : f;
}

unsigned class_named(const char *name, std::size_t len)
{
    for (unsigned k = 0; k < class_count; ++k)
        if (std::strlen(class_names[k]) == len && std::memcmp(class_names[k], name, len) == 0)
            return k + 1;
    return 0;
}

// Class k of the C locale, for c below 0x80.
static bool in_ascii_class(unsigned k, unsigned c)
{
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    bool graph = c > ' ' && c < 0x7F;
    switch (k) {
    case 1: return upper || lower;
    case 2: return digit;
    case 3: return upper || lower || digit;
    case 4: return upper;
    case 5: return lower;
    case 6: return c == ' ' || (c >= '\t' && c <= '\r');
    case 7: return graph && !upper && !lower && !digit;
    case 8: return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case 9: return c == ' ' || c == '\t';
    case 10: return c < ' ' || c == 0x7F;
    case 11: return graph;
    case 12: return graph || c == ' ';
    }
    return false;
}

bool in_class(unsigned k, std::uint32_t c)
{
    if (!wide_case || chosen == sjis)
        return c < 0x80 && in_ascii_class(k, c);
    // A lone byte 0xE9 arrives as 0x1100E9, which is no code point to hand to the isw functions.
    if (c >= stray)
        return false;
    auto w = static_cast<wint_t>(c);
    switch (k) {
    case 1: return std::iswalpha(w);
    case 2: return std::iswdigit(w);
    case 3: return std::iswalnum(w);
    case 4: return std::iswupper(w);
    case 5: return std::iswlower(w);
    case 6: return std::iswspace(w);
    case 7: return std::iswpunct(w);
    case 8: return std::iswxdigit(w);
    case 9: return std::iswblank(w);
    case 10: return std::iswcntrl(w);
    case 11: return std::iswgraph(w);
    case 12: return std::iswprint(w);
    }
    // Reached for 0, the number of an unknown name, and for any k above 12.
    return false;
}

}  // namespace charset
