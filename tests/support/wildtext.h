// Compiled wildcard words written as text, for tests: '*' and '?' become
// T_STAR and T_QMARK, "[...]" and "[^...]" a set with its items and a-b
// ranges; every other byte is a character token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "enc/enc.h"

// The tokens of one word, ended by 0.
inline std::vector<token> wild(std::string_view s)
{
    std::vector<token> t;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '*')
            t.push_back(T_STAR);
        else if (c == '?')
            t.push_back(T_QMARK);
        else if (c == '[') {
            bool neg = i + 1 < s.size() && s[i + 1] == '^';
            t.push_back(neg ? T_NSET : T_SET);
            std::size_t count_at = t.size();
            t.push_back(0);
            for (i += neg ? 2 : 1; i < s.size() && s[i] != ']'; ++i) {
                if (i + 2 < s.size() && s[i + 1] == '-' && s[i + 2] != ']') {
                    t.insert(t.end(), {T_RANGE, static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i + 2])});
                    i += 2;
                } else
                    t.push_back(static_cast<unsigned char>(s[i]));
            }
            t[count_at] = static_cast<token>(t.size() - count_at - 1);
        } else
            t.push_back(c);
    }
    t.push_back(0);
    return t;
}

// The tokens of a line of words, each ended by T_SEP, the whole by 0.
inline std::vector<token> wild_words(const std::vector<std::string> &words)
{
    std::vector<token> t;
    for (const auto &w : words) {
        auto one = wild(w);
        t.insert(t.end(), one.begin(), one.end() - 1);
        t.push_back(T_SEP);
    }
    t.push_back(0);
    return t;
}
