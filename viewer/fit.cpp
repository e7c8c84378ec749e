// Sizes: what the terminal offers, the cells a picture covers, the pixels it must be decoded to, and
// the averaging that brings a picture down to those pixels as it is read.
#include "viewer/image.h"

#include <algorithm>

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
    // Pictures fill the cell's pixels. Symbols are matched on 8 rows of
    // pixels a cell: as many a cell across as are that dense. A small picture
    // is enlarged to one pixel a cell at most, as the chafa program does.
    if (is_picture(t.m)) {
        r.px_w = r.cell_w;
        r.px_h = r.cell_h;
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
    if (identity_) {
        direct_.assign(std::size_t(out_w) * out_h * 4, 0);
        return;
    }
    sum_.assign(std::size_t(out_w) * out_h * 4, 0);
    count_.assign(std::size_t(out_h), 0);
    col_.resize(std::size_t(src_w));
    for (int x = 0; x < sw_; ++x)
        col_[x] = int(std::int64_t(x) * ow_ / sw_);
}

void shrinker::add_row(int y, const std::uint8_t *rgba)
{
    if (y < 0 || y >= sh_)
        return;
    if (identity_) {
        std::copy(rgba, rgba + std::size_t(sw_) * 4, &direct_[std::size_t(y) * sw_ * 4]);
        return;
    }
    int oy = int(std::int64_t(y) * oh_ / sh_);
    // Past 2^24 / 255 rows a band the sums could overflow: such rows are left out.
    if (count_[oy] >= (1u << 24) / std::max(1, sw_ / ow_ + 1))
        return;
    ++count_[oy];
    std::uint32_t *row = &sum_[std::size_t(oy) * ow_ * 4];
    for (int x = 0; x < sw_; ++x) {
        std::uint32_t *p = row + std::size_t(col_[x]) * 4;
        p[0] += rgba[0];
        p[1] += rgba[1];
        p[2] += rgba[2];
        p[3] += rgba[3];
        rgba += 4;
    }
}

void shrinker::add_clear_rows(int from, int to)
{
    if (identity_)
        return;  // already zeros
    for (int y = std::max(from, 0); y < std::min(to, sh_); ++y) {
        int oy = int(std::int64_t(y) * oh_ / sh_);
        if (count_[oy] < (1u << 24) / std::max(1, sw_ / ow_ + 1))
            ++count_[oy];
    }
}

void shrinker::finish(image &out)
{
    out.width = ow_;
    out.height = oh_;
    if (identity_) {
        out.rgba = std::move(direct_);
        return;
    }
    out.rgba.assign(std::size_t(ow_) * oh_ * 4, 0);
    std::vector<std::uint32_t> cols(std::size_t(ow_), 0);
    for (int x = 0; x < sw_; ++x)
        ++cols[col_[x]];
    for (int oy = 0; oy < oh_; ++oy) {
        if (count_[oy] == 0)
            continue;
        for (int ox = 0; ox < ow_; ++ox) {
            std::uint32_t n = count_[oy] * cols[ox];
            if (n == 0)
                continue;
            std::size_t i = (std::size_t(oy) * ow_ + ox) * 4;
            for (int c = 0; c < 4; ++c)
                out.rgba[i + c] = std::uint8_t((sum_[i + c] + n / 2) / n);
        }
    }
    sum_ = {};
    count_ = {};
}

}  // namespace viewer
