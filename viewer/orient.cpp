// EXIF orientation, applied by turning and mirroring the decoded picture.
#include "viewer/image.h"

#include <algorithm>

namespace viewer {

// Maps each position in the upright picture back to the stored pixel it comes from, so orient can
// fill a new buffer without gaps. Orientations 5 to 8 exchange the sides, so sizes are swapped
// going in and coming out.
dims stored_need(const request &r, int w, int h, int o)
{
    if (o < 5)
        return pixels_needed(r, w, h);
    dims need = pixels_needed(r, h, w);
    return {need.height, need.width};
}

// Here x and y are upright, w and h stored: with o = 6 and a 4 by 3 picture, upright (0, 0) reads
// stored (0, 2).
void upright_source(int o, int w, int h, int x, int y, int *sx, int *sy)
{
    switch (o) {
    case 2: *sx = w - 1 - x; *sy = y; break;
    case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
    case 4: *sx = x; *sy = h - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = h - 1 - x; break;
    case 7: *sx = w - 1 - y; *sy = h - 1 - x; break;
    case 8: *sx = w - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
    }
}

void orient(image &img)
{
    int o = img.orientation;
    // Reset before the early return, so a second call turns nothing.
    img.orientation = 1;
    if (o <= 1 || o > 8 || img.rgba.empty())
        return;
    int w = img.width, h = img.height;
    bool turned = o >= 5;
    int nw = turned ? h : w, nh = turned ? w : h;
    // A separate buffer, since writing in place would overwrite pixels still to be read.
    std::vector<std::uint8_t> to(img.rgba.size());
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            int sx, sy;
            upright_source(o, w, h, x, y, &sx, &sy);
            const std::uint8_t *s = &img.rgba[(std::size_t(sy) * w + sx) * 4];
            std::uint8_t *d = &to[(std::size_t(y) * nw + x) * 4];
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = s[3];
        }
    img.rgba = std::move(to);
    img.width = nw;
    img.height = nh;
    if (turned)
        std::swap(img.full_width, img.full_height);
}

}  // namespace viewer
