// Sixels from our own pixels: a palette of up to 256 colours made for the
// picture (boxes of its colours cut where that loses least, then moved to
// the middle of the colours nearest each), every pixel drawn in its
// nearest, six rows at a time. A pixel less than half opaque is not drawn.
#include "viewer/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <queue>
#include <string>

namespace viewer {

namespace {

// A colour of the picture with how many pixels have it (by 5 bits a channel).
struct point {
    float c[3];
    float weight;
};

// Sums over some points, for the mean and the squared error around it.
struct moments {
    double w = 0, s[3] = {0, 0, 0}, sq = 0;
    void add(const point &p)
    {
        w += p.weight;
        for (int k = 0; k < 3; ++k) {
            s[k] += double(p.weight) * p.c[k];
            sq += double(p.weight) * p.c[k] * p.c[k];
        }
    }
    double error() const
    {
        if (w <= 0)
            return 0;
        return sq - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w;
    }
};

// A box of points[from, to), and the best cut of it: at, along axis, and
// how much error the cut takes away.
struct box {
    int from, to, axis = 0, at = 0;
    double gain = -1;
    bool operator<(const box &o) const { return gain < o.gain; }
};

void best_cut(std::vector<point> &points, box &b)
{
    b.gain = -1;
    if (b.to - b.from < 2)
        return;
    // Along the axis the colours spread most.
    moments all;
    for (int i = b.from; i < b.to; ++i)
        all.add(points[i]);
    double spread[3];
    for (int k = 0; k < 3; ++k) {
        double mean = all.s[k] / all.w, v = 0;
        for (int i = b.from; i < b.to; ++i)
            v += points[i].weight * (points[i].c[k] - mean) * (points[i].c[k] - mean);
        spread[k] = v;
    }
    b.axis = int(std::max_element(spread, spread + 3) - spread);
    int axis = b.axis;
    std::sort(points.begin() + b.from, points.begin() + b.to,
              [axis](const point &x, const point &y) { return x.c[axis] < y.c[axis]; });
    // The cut that leaves the least error on its two sides.
    double total = all.error(), best = total;
    moments left;
    for (int i = b.from; i < b.to - 1; ++i) {
        left.add(points[i]);
        moments right;
        right.w = all.w - left.w;
        right.sq = all.sq - left.sq;
        for (int k = 0; k < 3; ++k)
            right.s[k] = all.s[k] - left.s[k];
        double e = left.error() + right.error();
        if (e < best && points[i].c[axis] != points[i + 1].c[axis]) {
            best = e;
            b.at = i + 1;
        }
    }
    if (best < total)
        b.gain = total - best;
}

// Palette colours as a sixel register holds them: in hundredths.
std::array<int, 3> percent(const float c[3])
{
    std::array<int, 3> p;
    for (int k = 0; k < 3; ++k)
        p[k] = std::clamp(int(c[k] * 100.f / 255.f + 0.5f), 0, 100);
    return p;
}

// Nearest colours among a palette kept in order along the line its colours
// spread most on: the search goes out from the query's place in that order
// and stops where the order alone puts colours farther than the best found.
class nearest {
public:
    explicit nearest(const std::vector<std::array<float, 3>> &colours)
    {
        // The line: the main axis of the colours' spread, by a few rounds
        // of multiplying by their covariance.
        double mean[3] = {0, 0, 0}, cov[3][3] = {};
        for (auto &c : colours)
            for (int k = 0; k < 3; ++k)
                mean[k] += c[k] / double(colours.size());
        for (auto &c : colours)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    cov[i][j] += (c[i] - mean[i]) * (c[j] - mean[j]);
        double v[3] = {0.577, 0.577, 0.577};
        for (int round = 0; round < 8; ++round) {
            double next[3] = {0, 0, 0}, len = 0;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    next[i] += cov[i][j] * v[j];
                len += next[i] * next[i];
            }
            if (len <= 1e-12)
                break;
            for (int i = 0; i < 3; ++i)
                v[i] = next[i] / std::sqrt(len);
        }
        for (int k = 0; k < 3; ++k)
            axis_[k] = float(v[k]);
        for (std::size_t i = 0; i < colours.size(); ++i)
            order_.push_back({key(colours[i].data()), int(i), colours[i]});
        std::sort(order_.begin(), order_.end(), [](const entry &a, const entry &b) { return a.key < b.key; });
    }
    int find(const float c[3]) const
    {
        float k = key(c);
        auto at = std::lower_bound(order_.begin(), order_.end(), k,
                                   [](const entry &e, float q) { return e.key < q; });
        int hi = int(at - order_.begin()), lo = hi - 1, n = int(order_.size());
        float best = 1e30f;
        int found = 0;
        // A colour whose place on the line is d away is at least d away.
        while (lo >= 0 || hi < n) {
            bool up = hi < n && (lo < 0 || order_[hi].key - k < k - order_[lo].key);
            const entry &e = order_[up ? hi : lo];
            float d = e.key - k;
            if (d * d > best)
                break;
            float dist = 0;
            for (int j = 0; j < 3; ++j)
                dist += (e.c[j] - c[j]) * (e.c[j] - c[j]);
            if (dist < best) {
                best = dist;
                found = e.index;
            }
            up ? ++hi : --lo;
        }
        return found;
    }

private:
    float key(const float c[3]) const { return axis_[0] * c[0] + axis_[1] * c[1] + axis_[2] * c[2]; }
    struct entry {
        float key;
        int index;
        std::array<float, 3> c;
    };
    float axis_[3];
    std::vector<entry> order_;
};

// The picture's palette: at most n colours, as the registers show them.
std::vector<std::array<float, 3>> palette(const image &img, int n)
{
    // The colours by 5 bits a channel, each with the mean of its pixels.
    std::vector<std::uint32_t> count(1 << 15, 0);
    std::vector<std::uint64_t> sums(3 << 15, 0);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        const std::uint8_t *p = &img.rgba[i];
        if (p[3] < 128)
            continue;
        unsigned bin = unsigned(p[0] >> 3) << 10 | unsigned(p[1] >> 3) << 5 | unsigned(p[2] >> 3);
        ++count[bin];
        sums[bin * 3] += p[0];
        sums[bin * 3 + 1] += p[1];
        sums[bin * 3 + 2] += p[2];
    }
    std::vector<point> points;
    for (unsigned bin = 0; bin < count.size(); ++bin)
        if (count[bin] > 0) {
            float w = float(count[bin]);
            points.push_back({{float(sums[bin * 3]) / w, float(sums[bin * 3 + 1]) / w, float(sums[bin * 3 + 2]) / w}, w});
        }
    std::vector<std::array<float, 3>> colours;
    if (points.empty())
        return colours;

    // Cut the box whose cut takes away most error, until there are n.
    std::priority_queue<box> cuttable;
    std::vector<box> done;
    box whole{0, int(points.size())};
    best_cut(points, whole);
    cuttable.push(whole);
    while (!cuttable.empty() && int(cuttable.size() + done.size()) < n) {
        box b = cuttable.top();
        cuttable.pop();
        if (b.gain <= 0) {
            done.push_back(b);
            continue;
        }
        box left{b.from, b.at}, right{b.at, b.to};
        best_cut(points, left);
        best_cut(points, right);
        cuttable.push(left);
        cuttable.push(right);
    }
    for (; !cuttable.empty(); cuttable.pop())
        done.push_back(cuttable.top());
    for (const box &b : done) {
        moments m;
        for (int i = b.from; i < b.to; ++i)
            m.add(points[i]);
        colours.push_back({float(m.s[0] / m.w), float(m.s[1] / m.w), float(m.s[2] / m.w)});
    }

    // Each colour to the middle of the points nearest it, twice.
    for (int pass = 0; pass < 2; ++pass) {
        nearest find(colours);
        std::vector<moments> to(colours.size());
        for (const point &p : points)
            to[std::size_t(find.find(p.c))].add(p);
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (to[i].w > 0)
                colours[i] = {float(to[i].s[0] / to[i].w), float(to[i].s[1] / to[i].w), float(to[i].s[2] / to[i].w)};
    }
    // As the registers will hold them.
    for (auto &c : colours) {
        std::array<int, 3> p = percent(c.data());
        for (int k = 0; k < 3; ++k)
            c[k] = float(p[k]) * 255.f / 100.f;
    }
    return colours;
}

void number(std::string &s, int n)
{
    char buf[16];
    int len = 0;
    do
        buf[len++] = char('0' + n % 10);
    while ((n /= 10) > 0);
    while (len > 0)
        s += buf[--len];
}

// Appends a run of n sixels c.
void run(std::string &s, char c, int n)
{
    if (n > 3) {
        s += '!';
        number(s, n);
        s += c;
    } else {
        s.append(std::size_t(n), c);
    }
}

}  // namespace

std::string sixels(const image &img)
{
    const int w = img.width, h = img.height;
    std::vector<std::array<float, 3>> colours = palette(img, 256);
    std::string s;
    s.reserve(std::size_t(w) * h / 2 + 4096);
    s += "\033P0;1;0q\"1;1;";
    number(s, w);
    s += ';';
    number(s, h);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::array<int, 3> p = percent(colours[i].data());
        s += '#';
        number(s, int(i));
        s += ";2;";
        number(s, p[0]);
        s += ';';
        number(s, p[1]);
        s += ';';
        number(s, p[2]);
    }
    if (colours.empty() || w <= 0 || h <= 0)
        return s + "\033\\";

    // Each pixel's colour, found once for each colour of 6 bits a channel.
    nearest find(colours);
    std::vector<std::uint16_t> known(1 << 18, 0xffff);
    auto index = [&](const std::uint8_t *p) -> int {
        if (p[3] < 128)
            return -1;
        unsigned key = unsigned(p[0] >> 2) << 12 | unsigned(p[1] >> 2) << 6 | unsigned(p[2] >> 2);
        if (known[key] == 0xffff) {
            float c[3] = {float(p[0] | 2), float(p[1] | 2), float(p[2] | 2)};
            known[key] = std::uint16_t(find.find(c));
        }
        return known[key];
    };

    // A band of six rows: each colour's sixels across, where it has any.
    std::size_t n = colours.size();
    std::vector<std::uint8_t> bits(n * std::size_t(w), 0);
    std::vector<int> first(n, w), last(n, -1);
    std::vector<int> used;
    for (int top = 0; top < h; top += 6) {
        used.clear();
        for (int row = 0; row < 6 && top + row < h; ++row) {
            const std::uint8_t *p = &img.rgba[std::size_t(top + row) * w * 4];
            for (int x = 0; x < w; ++x, p += 4) {
                int i = index(p);
                if (i < 0)
                    continue;
                if (last[i] < 0)
                    used.push_back(i);
                bits[std::size_t(i) * w + x] |= std::uint8_t(1 << row);
                first[i] = std::min(first[i], x);
                last[i] = std::max(last[i], x);
            }
        }
        std::sort(used.begin(), used.end());
        for (std::size_t u = 0; u < used.size(); ++u) {
            int i = used[u];
            s += '#';
            number(s, i);
            if (first[i] > 0)
                run(s, '?', first[i]);
            std::uint8_t *b = &bits[std::size_t(i) * w];
            for (int x = first[i]; x <= last[i];) {
                int end = x + 1;
                while (end <= last[i] && b[end] == b[x])
                    ++end;
                run(s, char(63 + b[x]), end - x);
                x = end;
            }
            std::memset(b + first[i], 0, std::size_t(last[i] - first[i] + 1));
            first[i] = w;
            last[i] = -1;
            if (u + 1 < used.size())
                s += '$';
        }
        s += '-';
    }
    return s + "\033\\";
}

}  // namespace viewer
