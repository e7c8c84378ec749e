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
        if (k + 1 == n)
            return false;
        buf[k++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buf[k] = 0;
    return true;
}

bool is_sjis_codeset(const char *codeset)
{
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
    auto f = static_cast<std::uint32_t>(std::towupper(std::towlower(static_cast<wint_t>(c))));
    return f < 0x80 ? c : f;
}

}  // namespace charset
