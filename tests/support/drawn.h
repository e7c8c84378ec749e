// What a viewer drew in truecolour, read back from its output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace drawn {

struct rgb {
    int r = -1, g = -1, b = -1;
};

// The truecolour colours set in a row, left to right.
inline std::vector<rgb> colours(const std::string &row)
{
    std::vector<rgb> v;
    for (std::size_t at = 0; (at = row.find("8;2;", at)) != std::string::npos; at += 4) {
        rgb c;
        if (std::sscanf(row.c_str() + at + 4, "%d;%d;%d", &c.r, &c.g, &c.b) == 3)
            v.push_back(c);
    }
    return v;
}

}  // namespace drawn
