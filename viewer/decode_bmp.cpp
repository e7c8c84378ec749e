// BMP, Windows' uncompressed bitmaps: 1, 4, 8, 16, 24 and 32 bits a pixel,
// palettes and bit fields, bottom-up or top-down rows. No library of its own
// is needed for a format this plain; run-length compressed files are refused.
#include "viewer/image.h"

#include <algorithm>

namespace viewer {

namespace {

unsigned u16(const unsigned char *p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// One channel from a bit-field pixel, scaled to 8 bits (255 for no mask).
std::uint8_t field(std::uint32_t px, std::uint32_t mask, std::uint8_t none)
{
    if (mask == 0)
        return none;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    std::uint32_t v = (px >> shift) & mask;
    return std::uint8_t(std::uint64_t(v) * 255 / mask);
}

}  // namespace

bool decode_bmp(const source &src, const request &r, image &out, std::string &why)
{
    unsigned char head[14 + 124] = {};
    std::size_t got = std::fread(head, 1, sizeof head, src.file);
    if (got < 14 + 12) {
        why = "truncated BMP header";
        return false;
    }
    std::uint32_t offset = u32(head + 10), hsize = u32(head + 14);
    const unsigned char *h = head + 14;
    long width, height;
    unsigned bpp, compression = 0, colors = 0;
    if (hsize == 12) {
        width = long(u16(h + 4));
        height = long(std::int16_t(u16(h + 6)));
        bpp = u16(h + 10);
    } else if (hsize >= 40 && hsize <= 124 && got >= 14 + 40) {
        width = long(std::int32_t(u32(h + 4)));
        height = long(std::int32_t(u32(h + 8)));
        bpp = u16(h + 14);
        compression = u32(h + 16);
        colors = u32(h + 32);
    } else {
        why = "unknown BMP header";
        return false;
    }
    bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || height <= 0 || width > (1L << 20) || height > (1L << 20)) {
        why = "bad BMP size";
        return false;
    }
    std::uint32_t mask[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    if (compression == 3 || compression == 6) {
        // Bit fields: in the header, or right after a 40-byte one.
        if (got >= 14 + 52)
            for (int i = 0; i < (hsize >= 56 ? 4 : 3); ++i)
                mask[i] = u32(h + 40 + 4 * i);
    } else if (compression != 0) {
        why = "compressed BMP";
        return false;
    } else if (bpp == 16) {
        mask[0] = 0x7c00, mask[1] = 0x03e0, mask[2] = 0x001f;
    } else if (bpp == 32) {
        mask[0] = 0xff0000, mask[1] = 0xff00, mask[2] = 0xff;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        why = "unsupported BMP depth";
        return false;
    }

    // The palette follows the header: 3 bytes an entry for the old header, else 4.
    std::uint8_t palette[256][4] = {};
    if (bpp <= 8) {
        unsigned n = colors && colors <= (1u << bpp) ? colors : 1u << bpp;
        unsigned entry = hsize == 12 ? 3 : 4;
        if (std::fseek(src.file, long(14 + hsize), SEEK_SET) != 0) {
            why = "truncated BMP";
            return false;
        }
        for (unsigned i = 0; i < n; ++i) {
            unsigned char e[4];
            if (std::fread(e, 1, entry, src.file) != entry)
                break;
            palette[i][0] = e[2], palette[i][1] = e[1], palette[i][2] = e[0], palette[i][3] = 255;
        }
    }
    if (std::fseek(src.file, long(offset), SEEK_SET) != 0) {
        why = "truncated BMP";
        return false;
    }
    int w = int(width), hgt = int(height);
    out.full_width = w;
    out.full_height = hgt;
    dims size = shrink_size(w, hgt, pixels_needed(r, w, hgt));
    std::size_t stride = (std::size_t(w) * bpp + 31) / 32 * 4;
    if (!within_budget(std::uint64_t(w), std::uint64_t(hgt), stride + shrink_bytes(w, size), why))
        return false;
    shrinker s(w, hgt, size.width, size.height);
    std::vector<unsigned char> line(stride);
    std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
    bool alpha = mask[3] != 0;
    int rows = 0;
    for (int i = 0; i < hgt; ++i) {
        if (std::fread(line.data(), 1, stride, src.file) != stride)
            break;
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = &rgba[std::size_t(x) * 4];
            if (bpp <= 8) {
                unsigned bit = unsigned(x) * bpp;
                unsigned c = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                std::copy(palette[c], palette[c] + 4, p);
                p[3] = 255;
            } else if (bpp == 24) {
                const unsigned char *q = &line[std::size_t(x) * 3];
                p[0] = q[2], p[1] = q[1], p[2] = q[0], p[3] = 255;
            } else {
                std::uint32_t px = bpp == 16 ? u16(&line[std::size_t(x) * 2]) : u32(&line[std::size_t(x) * 4]);
                p[0] = field(px, mask[0], 0);
                p[1] = field(px, mask[1], 0);
                p[2] = field(px, mask[2], 0);
                p[3] = alpha ? field(px, mask[3], 255) : 255;
            }
        }
        s.add_row(top_down ? i : hgt - 1 - i, rgba.data());
        ++rows;
        if (out_of_time()) {
            out.damage = too_slow;
            break;
        }
    }
    if (rows == 0) {
        why = "truncated BMP";
        return false;
    }
    s.finish(out);
    if (rows < hgt && out.damage.empty())
        out.damage = "cut short";
    return true;
}

}  // namespace viewer
