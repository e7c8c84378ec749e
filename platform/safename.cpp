#include "platform/safename.h"

#include <cwchar>

namespace {

// The Unicode format characters (general category Cf), with the line and
// paragraph separators: none of them is meant to be seen, and several change
// how the text around them is shown.
constexpr struct {
    char32_t first, last;
} hidden[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Whether the character c is one the terminal may be given.
bool safe_char(wchar_t wc)
{
    auto c = static_cast<char32_t>(wc);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return false;
    for (const auto &r : hidden)
        if (c >= r.first && c <= r.last)
            return false;
    return true;
}

}  // namespace

std::vector<name_char> name_chars(std::string_view name)
{
    std::vector<name_char> chars;
    std::mbstate_t st{};
    for (std::size_t at = 0; at < name.size();) {
        wchar_t wc;
        std::size_t n = std::mbrtowc(&wc, name.data() + at, name.size() - at, &st);
        if (n == 0)
            n = 1;  // a NUL byte inside the name: wc is 0, a control
        else if (n > name.size() - at) {
            // A byte that begins no character, or a character cut short.
            st = std::mbstate_t{};
            chars.push_back({at, 1, 1, false});
            ++at;
            continue;
        }
        int w = safe_char(wc) ? wcwidth(wc) : -1;
        chars.push_back({at, n, w < 0 ? 1 : w, w >= 0});
        at += n;
    }
    return chars;
}

std::string safe_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const auto &c : name_chars(name)) {
        if (c.shown)
            out.append(name, c.at, c.len);
        else
            out += '?';
    }
    return out;
}

int name_width(std::string_view name)
{
    int width = 0;
    for (const auto &c : name_chars(name))
        width += c.width;
    return width;
}

std::string fit_name(std::string_view name, int room)
{
    std::vector<name_char> chars = name_chars(name);
    int width = 0;
    for (const auto &c : chars)
        width += c.width;
    std::string out;
    std::size_t first = 0;
    if (width > room) {
        const char dots[] = "...";
        if (room <= int(sizeof dots - 1))
            return out;
        out = dots;
        room -= int(sizeof dots - 1);
        while (first < chars.size() && width > room)
            width -= chars[first++].width;
    }
    for (std::size_t i = first; i < chars.size(); ++i) {
        if (chars[i].shown)
            out.append(name, chars[i].at, chars[i].len);
        else
            out += '?';
    }
    return out;
}
