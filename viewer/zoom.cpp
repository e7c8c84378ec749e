// The view at 100%, for judging focus: one pixel of the picture to each
// pixel of the screen (in symbols, to each pixel a cell stands for), as
// much of the picture as the box holds, around a centre that markview
// moves a tenth of the picture at a time.
#include "viewer/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace viewer {

namespace {

// One side of the view: where it starts and how long it is, for a picture
// side of `picture` pixels, a box of `cells` cells of `cell` pixels, and the
// centre in thousandths.
struct span {
    int at, length;
};

span view_side(int picture, int cells, int cell, int centre)
{
    int length = std::min(picture, std::max(cells, 1) * std::max(cell, 1));
    // Whole cells: a cell shows its own pixels, never some scaled.
    if (cell > 0 && length >= cell)
        length -= length % cell;
    int middle = int((std::int64_t(std::clamp(centre, 0, 1000)) * picture + 500) / 1000);
    return {std::clamp(middle - length / 2, 0, picture - length), length};
}

}  // namespace

request zoom_request(const request &r)
{
    request z = r;
    z.full = true;
    z.zoom = 1;
    return z;
}

region view_region(const request &r, int w, int h, int cx, int cy)
{
    span x = view_side(w, r.cols, r.cell_w, cx), y = view_side(h, r.rows, r.cell_h, cy);
    return {x.at, y.at, x.length, y.length};
}

void zoom_in(image &img, const request &r, int cx, int cy)
{
    int w = img.width, h = img.height;
    if (w <= 0 || h <= 0 || img.rgba.size() < std::size_t(w) * h * 4)
        return;
    bool turned = img.orientation >= 5 && img.orientation <= 8;
    region v = turned ? view_region(r, h, w, cx, cy) : view_region(r, w, h, cx, cy);
    // The stored pixels that turn into the view: the rectangle between the
    // sources of its two corners.
    int x0, y0, x1, y1;
    upright_source(img.orientation, w, h, v.x, v.y, &x0, &y0);
    upright_source(img.orientation, w, h, v.x + v.width - 1, v.y + v.height - 1, &x1, &y1);
    int left = std::min(x0, x1), top = std::min(y0, y1);
    int cw = std::abs(x1 - x0) + 1, ch = std::abs(y1 - y0) + 1;
    std::vector<std::uint8_t> part(std::size_t(cw) * ch * 4);
    for (int y = 0; y < ch; ++y)
        std::memcpy(&part[std::size_t(y) * cw * 4], &img.rgba[(std::size_t(top + y) * w + left) * 4],
                    std::size_t(cw) * 4);
    img.rgba = std::move(part);
    img.width = cw;
    img.height = ch;
}

}  // namespace viewer
