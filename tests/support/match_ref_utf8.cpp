#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/charset.h"
#include "tests/support/match_ref.h"

namespace {

using value = std::uint32_t;

// The character at u[i] and the units it takes: a sequence is one character
// when its lead byte's bits announce its length, its continuation bytes
// follow, and its code point needs that many bytes, is no surrogate and is
// at most U+10FFFF. Any other unit is a stray one, charset::stray above its
// value.
std::pair<value, std::size_t> char_at(const std::vector<unsigned> &u, std::size_t i)
{
    unsigned c = u[i];
    std::size_t len = c >= 0xC0 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF8 ? 4 : 1;
    value v = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool whole = len > 1 && i + len <= u.size();
    for (std::size_t k = 1; whole && k < len; ++k) {
        whole = u[i + k] >= 0x80 && u[i + k] <= 0xBF;
        v = v << 6 | (u[i + k] & 0x3F);
    }
    static const value least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (whole && v >= least[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
        return {v, len};
    return {c < 0x80 ? c : charset::stray + c, 1};
}

std::vector<value> characters(const std::vector<unsigned> &u)
{
    std::vector<value> out;
    for (std::size_t i = 0; i < u.size();) {
        auto [v, len] = char_at(u, i);
        out.push_back(v);
        i += len;
    }
    return out;
}

struct term {
    enum kind_t { star, qmark, set, nset, chr, none } kind;
    value c;                                     // chr: the character
    std::vector<std::pair<value, value>> items;  // sets: members as lo == hi
    std::vector<unsigned> classes;               // sets: the classes' numbers
};

// The set at p: the item tokens its count claims, up to the pattern's end.
// A range marker takes the two characters after it as its bounds; without
// both it is no item.
term read_set(const token *&p)
{
    term t{*p == T_NSET ? term::nset : term::set, 0, {}, {}};
    unsigned n = p[1];
    p += 2;
    std::vector<unsigned> units;
    for (; n > 0 && *p != 0; --n, ++p)
        units.push_back(*p);
    for (std::size_t i = 0; i < units.size();) {
        if (units[i] == T_CLASS) {
            if (i + 1 >= units.size())
                break;
            t.classes.push_back(units[i + 1]);
            i += 2;
        } else if (units[i] == T_RANGE) {
            if (i + 1 >= units.size())
                break;
            auto lo = char_at(units, i + 1);
            std::size_t h = i + 1 + lo.second;
            if (h >= units.size())
                break;
            auto hi = char_at(units, h);
            t.items.push_back({lo.first, hi.first});
            i = h + hi.second;
        } else {
            auto m = char_at(units, i);
            t.items.push_back({m.first, m.first});
            i += m.second;
        }
    }
    return t;
}

std::vector<term> read_pattern(const token *p)
{
    std::vector<term> out;
    while (*p != 0) {
        if (*p == T_STAR || *p == T_QMARK) {
            out.push_back({*p == T_STAR ? term::star : term::qmark, 0, {}, {}});
            ++p;
        } else if (*p == T_SET || *p == T_NSET) {
            out.push_back(read_set(p));
        } else if (*p < 256) {
            std::vector<unsigned> run;
            for (; *p != 0 && *p < 256; ++p)
                run.push_back(*p);
            for (value v : characters(run))
                out.push_back({term::chr, v, {}, {}});
        } else {
            out.push_back({term::none, 0, {}, {}});
            ++p;
        }
    }
    return out;
}

bool in_set(const term &t, value c)
{
    bool found = false;
    for (unsigned k : t.classes)
        found = found || in_class_ref(k, c);
    c = charset::fold(c);
    for (const auto &[lo, hi] : t.items)
        found = found || (charset::fold(lo) <= c && c <= charset::fold(hi));
    return found != (t.kind == term::nset);
}

int match(const std::vector<term> &p, std::size_t i, const std::vector<value> &s, std::size_t k)
{
    for (; i < p.size(); ++i) {
        const term &t = p[i];
        if (t.kind == term::star) {
            for (std::size_t from = k; from <= s.size(); ++from)
                if (match(p, i + 1, s, from))
                    return 1;
            return 0;
        }
        if (k == s.size())
            return 0;
        switch (t.kind) {
        case term::qmark:
            break;
        case term::set:
        case term::nset:
            if (!in_set(t, s[k]))
                return 0;
            break;
        case term::chr:
            if (charset::fold(t.c) != charset::fold(s[k]))
                return 0;
            break;
        default:
            return 0;
        }
        ++k;
    }
    return k == s.size();
}

}  // namespace

int match_wild_ref_utf8(const token *pattern, const char *name)
{
    std::vector<unsigned> bytes;
    for (const char *s = name; *s != 0; ++s)
        bytes.push_back(static_cast<unsigned char>(*s));
    return match(read_pattern(pattern), 0, characters(bytes), 0);
}
