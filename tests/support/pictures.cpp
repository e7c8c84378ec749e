#include "tests/support/pictures.h"

#include <algorithm>
#include <cstdint>

namespace pictures {

std::string make_dng(const std::string &preview, int o, unsigned w, unsigned h)
{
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
    std::string raw;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            bool red = x % 2 == 0 && y % 2 == 0, blue = x % 2 == 1 && y % 2 == 1;
            raw += u16((x < w / 2 ? red : blue) ? 60000 : 0);
        }
    std::vector<entry> camera = {{271, 2, std::uint32_t(make.size()), make},
                                 {272, 2, std::uint32_t(model.size()), model},
                                 {274, 3, 1, u16(std::uint32_t(o))},
                                 {50706, 1, 4, std::string("\1\4\0\0", 4)},
                                 {50708, 2, std::uint32_t(model.size()), model}};
    auto with_camera = [&](std::vector<entry> es) {
        es.insert(es.end(), camera.begin(), camera.end());
        return es;
    };
    auto cfa = [&](std::uint32_t type, std::uint32_t data) {
        return std::vector<entry>{
            {254, 4, 1, u32(type)}, {256, 4, 1, u32(w)}, {257, 4, 1, u32(h)}, {258, 3, 1, u16(16)},
            {259, 3, 1, u16(1)}, {262, 3, 1, u16(32803)}, {273, 4, 1, u32(data)}, {277, 3, 1, u16(1)},
            {278, 4, 1, u32(h)}, {279, 4, 1, u32(std::uint32_t(raw.size()))},
            {33421, 3, 2, u16(2) + u16(2)}, {33422, 1, 4, std::string("\0\1\1\2", 4)}};
    };
    if (preview.empty()) {
        std::uint32_t s0 = std::uint32_t(directory(with_camera(cfa(0, 0)), 8).size());
        return std::string("II*\0", 4) + u32(8) + directory(with_camera(cfa(0, 8 + s0)), 8) + raw;
    }
    auto first = [&](std::uint32_t sub, std::uint32_t at) {
        return with_camera({{254, 4, 1, u32(1)}, {256, 4, 1, u32(w)}, {257, 4, 1, u32(h)},
                            {258, 3, 3, u16(8) + u16(8) + u16(8)}, {259, 3, 1, u16(7)}, {262, 3, 1, u16(6)},
                            {273, 4, 1, u32(at)}, {277, 3, 1, u16(3)}, {278, 4, 1, u32(h)},
                            {279, 4, 1, u32(std::uint32_t(preview.size()))}, {330, 4, 1, u32(sub)}});
    };
    // The sizes do not depend on the offsets: lay out once to learn them.
    std::uint32_t s0 = std::uint32_t(directory(first(0, 0), 8).size());
    std::uint32_t s1 = std::uint32_t(directory(cfa(0, 0), 8 + s0).size());
    std::uint32_t at = 8 + s0 + s1, data = at + std::uint32_t(preview.size() + preview.size() % 2);
    return std::string("II*\0", 4) + u32(8) + directory(first(8 + s0, at), 8) + directory(cfa(0, data), 8 + s0) +
           preview + std::string(preview.size() % 2, '\0') + raw;
}

std::string with_orientation(const std::string &jpeg, int o, bool xmp_first)
{
    auto segment = [](const std::string &payload) {
        std::size_t len = payload.size() + 2;
        return std::string("\xff\xe1") + char(len >> 8) + char(len & 0xff) + payload;
    };
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\1", 2) +
                       std::string("\x01\x12\0\3\0\0\0\1", 8) + char(0) + char(o) + std::string(2, '\0') +
                       std::string(4, '\0');
    std::string exif = segment(std::string("Exif\0\0", 6) + tiff);
    // XMP saying nothing of the orientation, in the APP1 block that comes first.
    std::string xmp = segment(std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                              "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>");
    return jpeg.substr(0, 2) + (xmp_first ? xmp : "") + exif + jpeg.substr(2);
}

std::string with_transforms(const std::string &heif, const std::vector<std::pair<std::string, int>> &props)
{
    auto get = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | (unsigned char)heif[at + i];
        return v;
    };
    auto put = [](std::string &s, std::size_t at, int n, std::uint64_t v) {
        for (int i = n - 1; i >= 0; --i, v >>= 8)
            s[at + i] = char(v & 0xff);
    };
    // The boxes of [from, to): type and offset.
    auto boxes = [&](std::size_t from, std::size_t to) {
        std::vector<std::pair<std::string, std::size_t>> v;
        for (std::size_t at = from; at + 8 <= to;) {
            std::size_t size = get(at, 4);
            v.emplace_back(heif.substr(at + 4, 4), at);
            if (size < 8)
                break;
            at += size;
        }
        return v;
    };
    auto find = [](const std::vector<std::pair<std::string, std::size_t>> &v, const std::string &type) {
        for (auto &b : v)
            if (b.first == type)
                return b.second;
        return std::string::npos;
    };
    std::size_t meta = find(boxes(0, heif.size()), "meta");
    auto in_meta = boxes(meta + 12, meta + get(meta, 4));
    std::size_t pitm = find(in_meta, "pitm"), iloc = find(in_meta, "iloc"), iprp = find(in_meta, "iprp");
    auto in_iprp = boxes(iprp + 8, iprp + get(iprp, 4));
    std::size_t ipco = find(in_iprp, "ipco"), ipma = find(in_iprp, "ipma");
    std::uint64_t primary = get(pitm + 8, 1) == 0 ? get(pitm + 12, 2) : get(pitm + 12, 4);
    std::size_t count = boxes(ipco + 8, ipco + get(ipco, 4)).size();

    std::string added_props, added_assoc;
    for (auto &[type, value] : props) {
        added_props += std::string("\0\0\0\x09", 4) + type + char(value);
        added_assoc += char(0x80 | ++count);  // essential, and its index
    }
    // The primary item's associations (ipma version 0, one-byte indices).
    std::size_t at = ipma + 12, entries = get(at, 4), assoc_at = 0;
    at += 4;
    for (std::size_t i = 0; i < entries; ++i) {
        if (get(at, 2) == primary)
            assoc_at = at + 2;
        at += 3 + get(at + 2, 1);
    }
    std::size_t grow = added_props.size() + added_assoc.size();
    std::string out = heif;
    // The items' places in the file, where they lie after the meta box.
    int version = int(get(iloc + 8, 1));
    int off_size = int(get(iloc + 12, 1) >> 4), len_size = int(get(iloc + 12, 1) & 15);
    int base_size = int(get(iloc + 13, 1) >> 4), index_size = version ? int(get(iloc + 13, 1) & 15) : 0;
    at = iloc + 14;
    std::size_t items = get(at, version < 2 ? 2 : 4);
    at += version < 2 ? 2 : 4;
    for (std::size_t i = 0; i < items; ++i) {
        at += version < 2 ? 2 : 4;
        int method = 0;
        if (version) {
            method = int(get(at, 2) & 15);
            at += 2;
        }
        at += 2;  // the data reference
        std::uint64_t base = base_size ? get(at, base_size) : 0;
        if (method == 0 && base > meta)
            put(out, at, base_size, base + grow);
        at += base_size;
        std::size_t extents = get(at, 2);
        at += 2;
        for (std::size_t e = 0; e < extents; ++e) {
            at += index_size;
            if (std::uint64_t off = get(at, off_size); method == 0 && base == 0 && off > meta)
                put(out, at, off_size, off + grow);
            at += off_size + len_size;
        }
    }
    std::size_t assoc_end = assoc_at + 1 + get(assoc_at, 1), ipco_end = ipco + get(ipco, 4);
    put(out, assoc_at, 1, get(assoc_at, 1) + added_assoc.size());
    put(out, ipma, 4, get(ipma, 4) + added_assoc.size());
    put(out, ipco, 4, get(ipco, 4) + added_props.size());
    put(out, iprp, 4, get(iprp, 4) + grow);
    put(out, meta, 4, get(meta, 4) + grow);
    // ipco comes before ipma: the later insertion first.
    out.insert(assoc_end, added_assoc);
    out.insert(ipco_end, added_props);
    return out;
}

}  // namespace pictures
