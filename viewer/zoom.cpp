// The view at 100%, for judging focus: one pixel of the picture to each
// pixel of the screen (in symbols, to each pixel a cell stands for), as
// much of the picture as the box holds, around a centre that markview
// moves a tenth of the picture at a time.
#include "viewer/image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

request zoom_request(const request &r, int cx, int cy)
{
    request z = r;
    z.full = true;
    z.zoom = 1;
    z.centre_x = cx;
    z.centre_y = cy;
    return z;
}

region view_region(const request &r, int w, int h)
{
    span x = view_side(w, r.cols, r.cell_w, r.centre_x), y = view_side(h, r.rows, r.cell_h, r.centre_y);
    return {x.at, y.at, x.length, y.length};
}

region stored_view(const request &r, int w, int h, int o)
{
    bool turned = o >= 5 && o <= 8;
    region v = turned ? view_region(r, h, w) : view_region(r, w, h);
    if (v.width <= 0 || v.height <= 0)
        return {};
    // The stored pixels that turn into the view: the rectangle between the
    // sources of its two corners.
    int x0, y0, x1, y1;
    upright_source(o, w, h, v.x, v.y, &x0, &y0);
    upright_source(o, w, h, v.x + v.width - 1, v.y + v.height - 1, &x1, &y1);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

void zoom_in(image &img, const request &r)
{
    int w = img.width, h = img.height;
    if (img.cut || w <= 0 || h <= 0 || img.rgba.size() < std::size_t(w) * h * 4)
        return;
    region v = stored_view(r, w, h, img.orientation);
    std::vector<std::uint8_t> part(std::size_t(v.width) * v.height * 4);
    for (int y = 0; y < v.height; ++y)
        std::memcpy(&part[std::size_t(y) * v.width * 4], &img.rgba[(std::size_t(v.y + y) * w + v.x) * 4],
                    std::size_t(v.width) * 4);
    img.rgba = std::move(part);
    img.width = v.width;
    img.height = v.height;
    img.cut = true;
}

}  // namespace viewer
