// Sizes: what the terminal offers, the cells a picture covers, the pixels it must be decoded to, and
// the averaging that brings a picture down to those pixels as it is read.
#include "viewer/image.h"

#include <algorithm>
#include <cmath>

namespace viewer {

request request_for(const terminal &t, const term_size &ts)
{
    request r;
    r.cols = ts.cols;
    r.rows = ts.rows > 3 ? ts.rows - 2 : 1;  // the caption and markview's own line
    r.cell_w = 10;
    r.cell_h = 20;
    if (ts.px_w > 0 && ts.px_h > 0 && ts.px_w / ts.cols > 0 && ts.px_h / ts.rows > 0) {
        r.cell_w = ts.px_w / ts.cols;
        r.cell_h = ts.px_h / ts.rows;
    } else if (t.cell_w > 0 && t.cell_h > 0) {
        r.cell_w = t.cell_w;
        r.cell_h = t.cell_h;
    }
    // Pictures fill the cell's pixels, brought down from twice as many
    // across and down: the last step, from a sharper picture to the cells'
    // pixels, is then one average over a few pixels, not the decoder's coarse
    // one. Symbols are matched on 8 rows of pixels a cell: as many a cell
    // across as are that dense. A small picture is enlarged to one pixel a
    // cell at most, as the chafa program does.
    if (is_picture(t.m)) {
        r.px_w = 2 * r.cell_w;
        r.px_h = 2 * r.cell_h;
        r.zoom = 1;
    } else {
        r.px_h = 8;
        r.px_w = std::max(1, (8 * r.cell_w + r.cell_h / 2) / r.cell_h);
        r.zoom = r.cell_w;
    }
    return r;
}

dims fit_cells(const request &r, int w, int h)
{
    if (w <= 0 || h <= 0)
        return {1, 1};
    // The box and the picture in the same unit, the cell's pixels.
    double box_w = double(r.cols) * r.cell_w, box_h = double(r.rows) * r.cell_h;
    double s = std::min({box_w / w, box_h / h, r.zoom});
    int cw = int(w * s / r.cell_w + 0.5), ch = int(h * s / r.cell_h + 0.5);
    return {std::clamp(cw, 1, std::max(r.cols, 1)), std::clamp(ch, 1, std::max(r.rows, 1))};
}

dims pixels_needed(const request &r, int w, int h)
{
    if (r.full)
        return {std::max(w, 1), std::max(h, 1)};
    dims c = fit_cells(r, w, h);
    return {std::clamp(c.width * r.px_w, 1, std::max(w, 1)),
            std::clamp(c.height * r.px_h, 1, std::max(h, 1))};
}

dims shrink_size(int src_w, int src_h, dims need)
{
    int f = std::max(1, std::min(src_w / std::max(need.width, 1), src_h / std::max(need.height, 1)));
    return {(src_w + f - 1) / f, (src_h + f - 1) / f};
}

shrinker::shrinker(int src_w, int src_h, int out_w, int out_h)
    : sw_(src_w), sh_(src_h), ow_(out_w), oh_(out_h),
      identity_(src_w == out_w && src_h == out_h)
{
    pixels_.assign(std::size_t(out_w) * out_h * 4, 0);
    if (identity_)
        return;
    count_.assign(std::size_t(out_h), 0);
    left_.assign(std::size_t(out_h), 0);
    for (int y = 0; y < sh_; ++y)
        ++left_[std::size_t(std::int64_t(y) * oh_ / sh_)];
    sums_.resize(std::size_t(out_h));
    col_.resize(std::size_t(src_w));
    cols_.assign(std::size_t(out_w), 0);
    for (int x = 0; x < sw_; ++x) {
        col_[x] = int(std::int64_t(x) * ow_ / sw_);
        ++cols_[std::size_t(col_[x])];
    }
}

std::uint32_t shrinker::band_limit() const
{
    // A pixel adds up to 255 * 255 to a sum: past 2^32 / 255^2 pixels an
    // output pixel the sums could overflow, and further rows are left out.
    return std::uint32_t(65536 / (sw_ / ow_ + 1));
}

// The output row a source row falls in, ready for it: nullptr when that row
// is written already (the source row came before).
std::uint32_t *shrinker::band(int y, int &oy)
{
    oy = int(std::int64_t(y) * oh_ / sh_);
    if (left_[oy] == 0)
        return nullptr;
    std::vector<std::uint32_t> &sums = sums_[oy];
    if (sums.empty()) {
        if (!spare_.empty()) {
            sums = std::move(spare_.back());
            spare_.pop_back();
            std::fill(sums.begin(), sums.end(), 0u);
        } else {
            sums.assign(std::size_t(ow_) * 4, 0u);
        }
    }
    return sums.data();
}

// Output row oy from its sums, which go back to be used again.
void shrinker::write_row(int oy)
{
    std::vector<std::uint32_t> &sums = sums_[oy];
    if (sums.empty())
        return;  // no pixel came: clear black
    std::uint8_t *out = &pixels_[std::size_t(oy) * ow_ * 4];
    for (int ox = 0; ox < ow_; ++ox, out += 4) {
        const std::uint32_t *p = &sums[std::size_t(ox) * 4];
        std::uint32_t a = p[3], n = count_[oy] * cols_[ox];
        if (a == 0 || n == 0)
            continue;  // clear, and black under it
        double k = 1.0 / a;
        for (int c = 0; c < 3; ++c)
            out[c] = std::uint8_t(p[c] * k + 0.5);
        out[3] = std::uint8_t((a + n / 2) / n);
    }
    spare_.push_back(std::move(sums));
    sums.clear();
}

void shrinker::add_row(int y, const std::uint8_t *rgba)
{
    if (y < 0 || y >= sh_)
        return;
    if (identity_) {
        std::copy(rgba, rgba + std::size_t(sw_) * 4, &pixels_[std::size_t(y) * sw_ * 4]);
        return;
    }
    int oy;
    std::uint32_t *row = band(y, oy);
    if (!row)
        return;
    if (count_[oy] < band_limit()) {
        ++count_[oy];
        // Colour is summed times alpha: under a clear pixel it counts for nothing.
        for (int x = 0; x < sw_; ++x) {
            std::uint32_t *p = row + std::size_t(col_[x]) * 4;
            std::uint32_t a = rgba[3];
            p[0] += rgba[0] * a;
            p[1] += rgba[1] * a;
            p[2] += rgba[2] * a;
            p[3] += a;
            rgba += 4;
        }
    }
    // Once all its source rows are in, an output row is written: rows that
    // come in order keep one row of sums.
    if (--left_[oy] == 0)
        write_row(oy);
}

void shrinker::add_clear_rows(int from, int to)
{
    if (identity_)
        return;  // already zeros
    for (int y = std::max(from, 0); y < std::min(to, sh_); ++y) {
        int oy = int(std::int64_t(y) * oh_ / sh_);
        if (left_[oy] == 0)
            continue;
        if (count_[oy] < band_limit())
            ++count_[oy];
        if (--left_[oy] == 0)
            write_row(oy);
    }
}

void shrinker::finish(image &out)
{
    out.width = ow_;
    out.height = oh_;
    for (int oy = 0; oy < oh_ && !identity_; ++oy)
        write_row(oy);  // those some rows never reached
    out.rgba = std::move(pixels_);
    sums_ = {};
    spare_ = {};
}

namespace {

// How the pixels of an axis of n source pixels spread over out pixels: out
// pixel i covers source [i * n / out, (i + 1) * n / out), each source pixel
// weighted by the part of it covered, the weights of a pixel summing to 1.
struct spread {
    std::vector<int> first, count;  // each out pixel's source pixels
    std::vector<float> weight;      // theirs, one after another
    std::vector<int> at;            // where each out pixel's weights start

    spread(int n, int out)
    {
        double k = double(n) / out;
        for (int i = 0; i < out; ++i) {
            double from = i * k, to = std::min(double(n), (i + 1) * k);
            int a = std::min(int(from), n - 1), b = std::clamp(int(std::ceil(to)), a + 1, n);
            first.push_back(a);
            count.push_back(b - a);
            at.push_back(int(weight.size()));
            for (int j = a; j < b; ++j)
                weight.push_back(float(std::max(0.0, std::min(to, j + 1.0) - std::max(from, double(j))) / k));
        }
    }
};

// resize's work, down the columns first (the rows it makes are fewer and
// are summed in whole), then across; opaque pictures skip the weighting by
// alpha.
template <bool opaque>
void resample(const image &in, const spread &across, const spread &down, image &out)
{
    const int w = out.width, h = out.height, sw = in.width;
    // The source rows of an output row summed: colour times alpha, and
    // alpha, so that a clear pixel's colour counts for nothing.
    std::vector<float> acc(std::size_t(sw) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const float *wt = &down.weight[std::size_t(down.at[y])];
        for (int j = 0; j < down.count[y]; ++j) {
            const std::uint8_t *src = &in.rgba[std::size_t(down.first[y] + j) * sw * 4];
            float k = wt[j];
            float *a = acc.data();
            if (opaque) {
                for (std::size_t i = 0; i < acc.size(); ++i)
                    a[i] += k * float(src[i]);
            } else {
                for (int x = 0; x < sw; ++x, src += 4, a += 4) {
                    float ka = k * float(src[3]);
                    a[0] += ka * float(src[0]);
                    a[1] += ka * float(src[1]);
                    a[2] += ka * float(src[2]);
                    a[3] += ka;
                }
            }
        }
        std::uint8_t *dst = &out.rgba[std::size_t(y) * w * 4];
        for (int x = 0; x < w; ++x, dst += 4) {
            const float *p = &acc[std::size_t(across.first[x]) * 4];
            const float *k = &across.weight[std::size_t(across.at[x])];
            float r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < across.count[x]; ++j, p += 4) {
                r += k[j] * p[0];
                g += k[j] * p[1];
                b += k[j] * p[2];
                a += k[j] * p[3];
            }
            if (opaque) {
                dst[0] = std::uint8_t(std::min(255.f, r + 0.5f));
                dst[1] = std::uint8_t(std::min(255.f, g + 0.5f));
                dst[2] = std::uint8_t(std::min(255.f, b + 0.5f));
                dst[3] = 255;
            } else if (a > 0) {  // else clear, and black under it
                float n = 1 / a;
                dst[0] = std::uint8_t(std::min(255.f, r * n + 0.5f));
                dst[1] = std::uint8_t(std::min(255.f, g * n + 0.5f));
                dst[2] = std::uint8_t(std::min(255.f, b * n + 0.5f));
                dst[3] = std::uint8_t(std::min(255.f, a + 0.5f));
            }
        }
    }
}

}  // namespace

bool opaque(const image &img)
{
    // Alpha ANDed a block at a time, which goes as fast as memory.
    const std::uint8_t *p = img.rgba.data();
    std::size_t n = img.rgba.size() / 4;
    for (std::size_t at = 0; at < n; at += 4096) {
        std::uint8_t all = 255;
        for (std::size_t i = at, end = std::min(n, at + 4096); i < end; ++i)
            all &= p[i * 4 + 3];
        if (all != 255)
            return false;
    }
    return true;
}

void resize(const image &in, int w, int h, image &out)
{
    out.width = w;
    out.height = h;
    out.rgba.assign(std::size_t(w) * h * 4, 0);
    if (in.width <= 0 || in.height <= 0 || w <= 0 || h <= 0)
        return;
    spread across(in.width, w), down(in.height, h);
    (opaque(in) ? resample<true> : resample<false>)(in, across, down, out);
}

}  // namespace viewer
