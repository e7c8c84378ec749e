#include "tests/support/pictures.h"

#include "tests/support/harness.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace pictures {

std::string make_dng(const std::string &jpeg)
{
    const std::uint32_t w = 64, h = 32;
    auto u16 = [](std::uint32_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto u32 = [&](std::uint32_t v) { return u16(v & 0xffff) + u16(v >> 16); };
    struct entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::string value;
    };
    // Directory bytes at offset at: its entries, then the values too long for them.
    auto directory = [&](std::vector<entry> es, std::uint32_t at) {
        std::sort(es.begin(), es.end(), [](auto &a, auto &b) { return a.tag < b.tag; });
        std::string head = u16(std::uint32_t(es.size())), tail;
        std::uint32_t extra = at + 2 + 12 * std::uint32_t(es.size()) + 4;
        for (auto &e : es) {
            head += u16(e.tag) + u16(e.type) + u32(e.count);
            if (e.value.size() <= 4) {
                head += e.value + std::string(4 - e.value.size(), '\0');
            } else {
                head += u32(extra + std::uint32_t(tail.size()));
                tail += e.value + (e.value.size() % 2 ? std::string(1, '\0') : "");
            }
        }
        return head + u32(0) + tail;
    };
    std::string model = std::string("Canon EOS 5D") + '\0', make = std::string("Canon") + '\0';
    std::string raw(w * h * 2, '\0');
    auto first = [&](std::uint32_t sub, std::uint32_t preview) {
        return std::vector<entry>{
            {254, 4, 1, u32(1)}, {256, 4, 1, u32(w)}, {257, 4, 1, u32(h)},
            {258, 3, 3, u16(8) + u16(8) + u16(8)}, {259, 3, 1, u16(7)}, {262, 3, 1, u16(6)},
            {271, 2, std::uint32_t(make.size()), make}, {272, 2, std::uint32_t(model.size()), model},
            {273, 4, 1, u32(preview)}, {274, 3, 1, u16(6)}, {277, 3, 1, u16(3)}, {278, 4, 1, u32(h)},
            {279, 4, 1, u32(std::uint32_t(jpeg.size()))}, {330, 4, 1, u32(sub)},
            {50706, 1, 4, std::string("\1\4\0\0", 4)}, {50708, 2, std::uint32_t(model.size()), model}};
    };
    auto sub = [&](std::uint32_t data) {
        return std::vector<entry>{
            {254, 4, 1, u32(0)}, {256, 4, 1, u32(w)}, {257, 4, 1, u32(h)}, {258, 3, 1, u16(16)},
            {259, 3, 1, u16(1)}, {262, 3, 1, u16(32803)}, {273, 4, 1, u32(data)}, {277, 3, 1, u16(1)},
            {278, 4, 1, u32(h)}, {279, 4, 1, u32(std::uint32_t(raw.size()))},
            {33421, 3, 2, u16(2) + u16(2)}, {33422, 1, 4, std::string("\0\1\1\2", 4)}};
    };
    // The sizes do not depend on the offsets: lay out once to learn them.
    std::uint32_t s0 = std::uint32_t(directory(first(0, 0), 8).size());
    std::uint32_t s1 = std::uint32_t(directory(sub(0), 8 + s0).size());
    std::uint32_t preview = 8 + s0 + s1, data = preview + std::uint32_t(jpeg.size() + jpeg.size() % 2);
    return std::string("II*\0", 4) + u32(8) + directory(first(8 + s0, preview), 8) +
           directory(sub(data), 8 + s0) + jpeg + std::string(jpeg.size() % 2, '\0') + raw;
}

std::string make_two(const std::string &dir)
{
    harness::run_opts o;
    o.program = "/bin/sh";
    o.cwd = dir;
    o.timeout_s = 60;
    o.args = {"-c",
              "for f in png jpg gif webp tiff bmp heic avif; do"
              " convert -size 64x32 xc:red -fill blue -draw 'rectangle 32,0 63,31' two.$f || exit; done"};
    harness::run_result r = harness::run(o);
    if (r.status != 0)
        return "ImageMagick's convert (Debian package imagemagick): " + r.err;
    std::string jpeg = harness::slurp(dir + "/two.jpg");
    if (jpeg.empty())
        return "convert wrote no two.jpg";
    std::ofstream out(dir + "/two.dng", std::ios::binary);
    out << make_dng(jpeg);
    out.close();
    return out ? "" : "cannot write " + dir + "/two.dng";
}

}  // namespace pictures
