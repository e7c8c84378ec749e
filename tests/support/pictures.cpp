/*
 * Builds small picture files as byte strings, and edits JPEG and HEIF ones, with control over each
 * header field and offset. Inner pieces are made first and their lengths go into the directories
 * or boxes around them; where an offset depends on the size of what holds it, a first layout with
 * zero offsets supplies that size. Of the two functions that take a HEIF file, one patches a copy
 * and then inserts bytes, the other wraps the old coded data in a new meta box. Only make_two
 * touches the disk: it runs convert, then adds a DNG built here.
 */
#include "tests/support/pictures.h"

#include "tests/support/harness.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <tuple>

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
        // TIFF wants a directory's entries in ascending tag order; sorting here lets callers
        // append entries in whatever order suits them.
        std::sort(es.begin(), es.end(), [](auto &a, auto &b) { return a.tag < b.tag; });
        std::string head = u16(std::uint32_t(es.size())), tail;
        // Where the long values start: past the 2-byte count, 12 bytes an entry and the 4-byte
        // link to a next directory.
        std::uint32_t extra = at + 2 + 12 * std::uint32_t(es.size()) + 4;
        for (auto &e : es) {
            head += u16(e.tag) + u16(e.type) + u32(e.count);
            // A value of up to four bytes sits in the entry itself, zero-filled; a longer one goes
            // to the tail, padded to an even length, and the entry holds its file offset.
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
            // Red sites have both coordinates even, blue ones both odd. Each half of the sensor
            // lights just one kind; the green sites stay 0 everywhere.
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
        // The data offset is a fixed four bytes, so a layout with 0 has the final size. Here 17
        // entries take 2 + 204 + 4 = 210 bytes and the long strings 6 + 14 + 14, so s0 is 244 and
        // the raw data starts at 252.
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
    // The preview follows both directories and is padded to an even length. With s0 = 238 and s1 =
    // 150 it starts at 396; one of 1001 bytes puts the raw data at 396 + 1002 = 1398.
    std::uint32_t at = 8 + s0 + s1, data = at + std::uint32_t(preview.size() + preview.size() % 2);
    return std::string("II*\0", 4) + u32(8) + directory(first(8 + s0, at), 8) + directory(cfa(0, data), 8 + s0) +
           preview + std::string(preview.size() % 2, '\0') + raw;
}

std::string with_orientation(const std::string &jpeg, int o, bool xmp_first)
{
    auto segment = [](const std::string &payload) {
        // The length field counts its own two bytes but not the marker, so a payload can have at
        // most 65533 bytes.
        std::size_t len = payload.size() + 2;
        return std::string("\xff\xe1") + char(len >> 8) + char(len & 0xff) + payload;
    };
    // A big-endian TIFF with a single entry. The 16-bit value stands in the first two bytes of its
    // four-byte field, and o must fit in one byte. The explicit lengths keep the embedded NULs, at
    // which a plain string literal would be cut off.
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\1", 2) +
                       std::string("\x01\x12\0\3\0\0\0\1", 8) + char(0) + char(o) + std::string(2, '\0') +
                       std::string(4, '\0');
    std::string exif = segment(std::string("Exif\0\0", 6) + tiff);
    // XMP saying nothing of the orientation, in the APP1 block that comes first.
    std::string xmp = segment(std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                              "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>");
    return jpeg.substr(0, 2) + (xmp_first ? xmp : "") + exif + jpeg.substr(2);
}

// Adds one property box per element of props to ipco and lists them, in order, for the primary
// item in ipma. The file then grows inside meta, so the enclosing box sizes and the item offsets
// in iloc are raised to match. The input must have all the boxes looked up here, and ipma must
// list the primary item.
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
            // A size below 8 cannot be stepped over, so the walk ends there, with that box already
            // recorded.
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
    // meta is a full box: its children begin after 8 bytes of header and 4 of version and flags.
    // iprp and ipco are plain boxes, hence their + 8.
    auto in_meta = boxes(meta + 12, meta + get(meta, 4));
    std::size_t pitm = find(in_meta, "pitm"), iloc = find(in_meta, "iloc"), iprp = find(in_meta, "iprp");
    auto in_iprp = boxes(iprp + 8, iprp + get(iprp, 4));
    std::size_t ipco = find(in_iprp, "ipco"), ipma = find(in_iprp, "ipma");
    // The item number has two bytes in version 0 of pitm and four in later ones.
    std::uint64_t primary = get(pitm + 8, 1) == 0 ? get(pitm + 12, 2) : get(pitm + 12, 4);
    std::size_t count = boxes(ipco + 8, ipco + get(ipco, 4)).size();

    std::string added_props, added_assoc;
    for (auto &[type, value] : props) {
        added_props += std::string("\0\0\0\x09", 4) + type + char(value);
        // Indices count from 1 in ipco order: after 5 existing properties the first added one is
        // 6, stored as 0x86. The top bit is the flag, so the index must stay within 127.
        added_assoc += char(0x80 | ++count);  // essential, and its index
    }
    // The primary item's associations (ipma version 0, one-byte indices).
    std::size_t at = ipma + 12, entries = get(at, 4), assoc_at = 0;
    at += 4;
    for (std::size_t i = 0; i < entries; ++i) {
        if (get(at, 2) == primary)
            assoc_at = at + 2;
        // An entry is a two-byte item number, a count byte and that many one-byte indices;
        // assoc_at is left on the count byte.
        at += 3 + get(at + 2, 1);
    }
    std::size_t grow = added_props.size() + added_assoc.size();
    // Reads go on from heif while writes go to out. Until the insertions at the end both have the
    // same layout, so an offset found in one holds for the other.
    std::string out = heif;
    // The items' places in the file, where they lie after the meta box.
    int version = int(get(iloc + 8, 1));
    // Field widths are packed two to a byte, four bits each: 0x44 means four-byte offsets and
    // four-byte lengths. A width of 0 means that the field is absent, and get then yields 0.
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
        // Only method 0 counts from the start of the file. If the item has a base beyond meta,
        // moving the base moves its extents with it, so these are left alone.
        if (method == 0 && base > meta)
            put(out, at, base_size, base + grow);
        at += base_size;
        std::size_t extents = get(at, 2);
        at += 2;
        for (std::size_t e = 0; e < extents; ++e) {
            at += index_size;
            // Without a base the extents hold file offsets themselves. Two added properties make
            // grow 18 + 2 = 20, so data at 500 is now said to be at 520.
            if (std::uint64_t off = get(at, off_size); method == 0 && base == 0 && off > meta)
                put(out, at, off_size, off + grow);
            at += off_size + len_size;
        }
    }
    std::size_t assoc_end = assoc_at + 1 + get(assoc_at, 1), ipco_end = ipco + get(ipco, 4);
    put(out, assoc_at, 1, get(assoc_at, 1) + added_assoc.size());
    // Each box grows by just what is inserted within it: ipma by the indices, ipco by the property
    // boxes, iprp and meta by both.
    put(out, ipma, 4, get(ipma, 4) + added_assoc.size());
    put(out, ipco, 4, get(ipco, 4) + added_props.size());
    put(out, iprp, 4, get(iprp, 4) + grow);
    put(out, meta, 4, get(meta, 4) + grow);
    // ipco comes before ipma: the later insertion first.
    out.insert(assoc_end, added_assoc);
    out.insert(ipco_end, added_props);
    return out;
}

std::string make_two(const std::string &dir)
{
    harness::run_opts o;
    o.program = "/bin/sh";
    o.cwd = dir;
    o.timeout_s = 60;
    // A failing convert ends the loop, and exit without an argument passes on its status, so
    // r.status tells of a failure in any format and not just the last.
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
    // Closing before the test flushes the data, so a failed open, write or flush shows up in the
    // stream's state.
    out.close();
    return out ? "" : "cannot write " + dir + "/two.dng";
}

}  // namespace pictures

namespace pictures {

namespace {

// The low n bytes of v, most significant first; higher bits are dropped. be(300, 2) is 01 2C, and
// le gives 2C 01.
std::string be(std::uint64_t v, int n)
{
    std::string s(std::size_t(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        s[std::size_t(i)] = char(v & 0xff);
    return s;
}

std::string le(std::uint64_t v, int n)
{
    std::string s(std::size_t(n), '\0');
    for (int i = 0; i < n; ++i, v >>= 8)
        s[std::size_t(i)] = char(v & 0xff);
    return s;
}

// The CRC that PNG uses, bit by bit, low bit first: the register starts as all ones and is
// inverted at the end.
std::uint32_t crc32(const std::string &s)
{
    std::uint32_t c = 0xffffffff;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// The checksum covers the type and the data but not the length.
std::string png_chunk(const std::string &type, const std::string &data)
{
    return be(data.size(), 4) + type + data + be(crc32(type + data), 4);
}

// ISO base media boxes: a box, and a full box with its version and flags.
std::string box(const std::string &type, const std::string &payload) { return be(8 + payload.size(), 4) + type + payload; }
// Version and flags share one four-byte word, the version in its top byte: version 2 with flags 0
// gives 02 00 00 00.
std::string full_box(const std::string &type, int version, int flags, const std::string &payload)
{
    return box(type, be(std::uint64_t(version) << 24 | unsigned(flags), 4) + payload);
}

// The boxes of s in [from, to): type, offset of the box, its size.
std::vector<std::tuple<std::string, std::size_t, std::size_t>> boxes_of(const std::string &s, std::size_t from,
                                                                         std::size_t to)
{
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> v;
    while (from + 8 <= to) {
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | (unsigned char)s[from + std::size_t(i)];
        // Unlike the walk in with_transforms, this one leaves out a box whose size is below 8.
        if (size < 8)
            break;
        v.emplace_back(s.substr(from + 4, 4), from, size);
        from += size;
    }
    return v;
}

}  // namespace

std::string with_jpeg_size(const std::string &jpeg, unsigned w, unsigned h)
{
    std::string out = jpeg;
    for (std::size_t at = 2; at + 9 < out.size();) {
        unsigned char m = (unsigned char)out[at + 1];
        std::size_t len = (unsigned char)out[at + 2] << 8 | (unsigned char)out[at + 3];
        // The markers C0 to CF begin a frame header, except C4, C8 and CC, which have other uses.
        if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
            // Past the marker, the length and the precision byte come height and width, in that
            // order, two bytes each. Without a frame header the copy is returned unchanged.
            out.replace(at + 5, 4, be(h, 2) + be(w, 2));
            break;
        }
        at += 2 + len;
    }
    return out;
}

std::string png_declaring(unsigned w, unsigned h)
{
    // The sizes go into a header with a correct checksum, so a reader's CRC check does not stop it
    // before it sees them.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", be(w, 4) + be(h, 4) + std::string("\x08\x02\0\0\0", 5)) +
           png_chunk("IDAT", std::string("\x78\x01", 2) + std::string(64, '\0'));
}

std::string tiff_of_one_strip(unsigned w, unsigned h)
{
    struct entry {
        unsigned tag, type, count;
        std::uint32_t value;
    };
    // Each offset follows from the part before it: bps = 8 + 2 + 120 + 4 = 134 and offsets = 140.
    // For h = 2, counts is 148 and data 156.
    const std::uint32_t ifd = 8, entries = 10, bps = ifd + 2 + 12 * entries + 4, offsets = bps + 6,
                        counts = offsets + 4 * h, data = counts + 4 * h;
    const entry es[] = {{256, 4, 1, w},      {257, 4, 1, h},      {258, 3, 3, bps},    {259, 3, 1, 1},
                        {262, 3, 1, 2},      {273, 4, h, offsets}, {277, 3, 1, 3},      {278, 4, 1, 1},
                        {279, 4, h, counts}, {284, 3, 1, 1}};
    std::string out = std::string("II*\0", 4) + le(ifd, 4) + le(entries, 2);
    for (const entry &e : es)
        out += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4) + (e.type == 3 && e.count == 1 ? le(e.value, 2) + le(0, 2) : le(e.value, 4));
    out += le(0, 4) + le(8, 2) + le(8, 2) + le(8, 2);
    // Every strip gets the same offset, so a row costs 8 bytes of tables and no pixels of its own.
    // A 1000 x 1000 picture takes 140 + 8000 + 3000 = 11140 bytes.
    for (unsigned i = 0; i < h; ++i)
        out += le(data, 4);
    for (unsigned i = 0; i < h; ++i)
        out += le(3 * w, 4);
    return out + std::string(3 * std::size_t(w), '\0');
}

std::string gif_bomb(unsigned w, unsigned h)
{
    // Codes of 2-bit pixels: 4 clears the table, 5 ends; each code after the
    // first names the entry about to be made, the last string and its first
    // pixel again, one pixel longer than the last.
    std::string bits;
    std::uint64_t acc = 0;
    int have = 0;
    // Packs codes low bit first. Fewer than 8 bits stay in acc between calls, so even a 12-bit
    // code fits easily.
    auto emit = [&](unsigned code, int width) {
        acc |= std::uint64_t(code) << have;
        for (have += width; have >= 8; have -= 8, acc >>= 8)
            bits += char(acc & 0xff);
    };
    std::uint64_t total = std::uint64_t(w) * h, done = 0;
    int width = 3;
    while (done < total) {
        // The clear code still goes out at the old width; the reader drops back to 3 bits only
        // after it.
        emit(4, width);
        width = 3;
        emit(0, width);
        std::uint64_t length = 1;
        ++done;
        // Entries start at 6, as 4 and 5 are taken. Codes 0, 6, 7 draw 1 + 2 + 3 = 6 pixels, and a
        // full table draws 1 + 2 + ... + 4091 = 8370186. The last string may run past the total,
        // which ends both loops.
        for (unsigned next = 6; done < total && next < 4096;) {
            emit(next, width);
            done += ++length;
            // The width must grow in step with the reader's table: once entry 7 is made, next is 8
            // and codes take 4 bits. It stays at 12 from then on.
            if (++next == (1u << width) && width < 12)
                ++width;
        }
    }
    emit(5, width);
    if (have > 0)
        bits += char(acc & 0xff);
    std::string blocks;
    // GIF data comes in blocks of at most 255 bytes, each after its length byte.
    for (std::size_t at = 0; at < bits.size(); at += 255) {
        std::string b = bits.substr(at, 255);
        blocks += char(b.size()) + b;
    }
    return std::string("GIF89a") + le(w, 2) + le(h, 2) + std::string("\x81\0\0", 3) + std::string(3, '\0') +
           std::string("\xff\xff\xff", 3) + std::string(6, '\0') + "," + le(0, 2) + le(0, 2) + le(w, 2) + le(h, 2) +
           std::string("\0\x02", 2) + blocks + std::string("\0;", 2);
}

// Makes item 1 the tile and item 2 a grid that refers to item 1 for every cell, so the coded
// picture is stored once. It takes the whole mdat payload as that picture. n must be 1 to 255,
// since n * n is written in two bytes.
std::string heif_grid(const std::string &heif, unsigned n)
{
    auto find = [](const auto &v, const std::string &type) {
        for (auto &[t, at, size] : v)
            if (t == type)
                return std::pair{at, size};
        return std::pair{std::size_t(0), std::size_t(0)};
    };
    auto top = boxes_of(heif, 0, heif.size());
    auto [ftyp, ftyp_size] = find(top, "ftyp");
    auto [meta, meta_size] = find(top, "meta");
    auto [mdat, mdat_size] = find(top, "mdat");
    auto in_meta = boxes_of(heif, meta + 12, meta + meta_size);
    auto [hdlr, hdlr_size] = find(in_meta, "hdlr");
    auto [iprp, iprp_size] = find(in_meta, "iprp");
    auto [ipco, ipco_size] = find(boxes_of(heif, iprp + 8, iprp + iprp_size), "ipco");
    auto props = boxes_of(heif, ipco + 8, ipco + ipco_size);
    auto piece = [&](std::pair<std::size_t, std::size_t> b) { return heif.substr(b.first, b.second); };
    std::string tile = heif.substr(mdat + 8, mdat_size - 8);
    std::uint32_t side = 128 * n, tiles = n * n;

    // Properties: the tile's coding, its size, its depths; the grid's size.
    std::string ipco_new = box("ipco", piece(find(props, "hvcC")) + piece(find(props, "ispe")) +
                                           piece(find(props, "pixi")) + full_box("ispe", 0, 0, be(side, 4) + be(side, 4)));
    std::string ipma = full_box("ipma", 0, 0, be(2, 4) + be(1, 2) + be(3, 1) + "\x81\x02\x83" + be(2, 2) + be(1, 1) + "\x04");
    std::string iinf = full_box("iinf", 0, 0, be(2, 2) + full_box("infe", 2, 0, be(1, 2) + be(0, 2) + "hvc1" + '\0') +
                                                  full_box("infe", 2, 0, be(2, 2) + be(0, 2) + "grid" + '\0'));
    std::string refs;
    for (std::uint32_t i = 0; i < tiles; ++i)
        refs += be(1, 2);
    std::string iref = full_box("iref", 0, 0, box("dimg", be(2, 2) + be(tiles, 2) + refs));
    // Rows and columns are stored less one: n = 3 gives 2, 2 and a side of 384.
    std::string grid = be(0, 1) + be(1, 1) + be(n - 1, 1) + be(n - 1, 1) + be(side, 4) + be(side, 4);
    // The tile is placed by method 0, at a file offset in mdat; the grid by method 1, at offset 0
    // of idat.
    auto iloc = [&](std::uint32_t at) {
        return full_box("iloc", 1, 0, std::string("\x44\x40", 2) + be(2, 2) + be(1, 2) + be(0, 2) + be(0, 2) +
                                          be(0, 4) + be(1, 2) + be(at, 4) + be(tile.size(), 4) + be(2, 2) + be(1, 2) +
                                          be(0, 2) + be(0, 4) + be(1, 2) + be(0, 4) + be(grid.size(), 4));
    };
    auto meta_new = [&](std::uint32_t at) {
        return full_box("meta", 0, 0, heif.substr(hdlr, hdlr_size) + full_box("pitm", 0, 0, be(2, 2)) + iinf + iref +
                                          box("iprp", ipco_new + ipma) + box("idat", grid) + iloc(at));
    };
    // iloc writes the offset in four bytes whatever its value, so a trial meta box has the final
    // size. The 8 is mdat's header.
    std::uint32_t at = std::uint32_t(ftyp_size + meta_new(0).size() + 8);
    return heif.substr(ftyp, ftyp_size) + meta_new(at) + box("mdat", tile);
}

}  // namespace pictures
