/*
 * Walks the string by whole characters, so a byte inside a multibyte character is never mistaken
 * for c1.
 */
#include <cstring>

#include "app/markview.h"
#include "platform/charset.h"

char *replace(char *dst, const char *str, int c1, int c2, char **last)
{
    char *result = dst;
    for (int n; (n = charset::char_len(str)) != 0; str += n, dst += n) {
        // The byte is compared as 0 to 255, so a negative c1 matches nothing.
        if (n > 1)
            std::memmove(dst, str, static_cast<std::size_t>(n));
        else if (static_cast<unsigned char>(str[0]) == c1)
            dst[0] = static_cast<char>(c2);
        else
            dst[0] = str[0];
    }
    *dst = 0;
    if (last)
        *last = dst;
    return result;
}
