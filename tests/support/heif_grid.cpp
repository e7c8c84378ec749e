// A grid HEIF file from single-picture HEIF files: each one's coded picture
// and its properties are read out of its boxes, and written again as the
// hidden tiles of a new file whose primary item is the grid.
#include "tests/support/heif_grid.h"

#include <cstdint>
#include <map>
#include <optional>

namespace heif_grid {

namespace {

// The boxes of an ISO base media file that matter here.
struct reader {
    // The bytes are borrowed, so the string must outlive the reader. A pointer rather than a
    // reference lets read_picture assign a new reader over an old one. at and end are offsets in
    // the whole string, not within a box, and end must not pass the string's size because uint
    // checks against end alone.
    const std::string *s;
    std::size_t at, end;
    // Turns false at the first read past end and stays so, which lets a caller make a run of reads
    // and test once afterwards.
    bool ok = true;

    // Reads a big-endian number and moves on: the bytes 01 02 give 258. With bytes 0 it returns 0
    // and stays put, which the item locations rely on for fields of width zero. A read that does
    // not fit returns 0 and moves nothing.
    std::uint64_t uint(int bytes)
    {
        std::uint64_t v = 0;
        if (bytes < 0 || at + std::size_t(bytes) > end) {
            ok = false;
            return 0;
        }
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | std::uint8_t((*s)[at++]);
        return v;
    }
};

struct box {
    std::string type;
    std::size_t start = 0, body = 0, end = 0;  // the whole box, its contents
};

// The boxes in s[from, to).
std::vector<box> boxes(const std::string &s, std::size_t from, std::size_t to)
{
    std::vector<box> v;
    while (from + 8 <= to) {
        reader r{&s, from, to};
        std::uint64_t size = r.uint(4);
        box b;
        b.type = s.substr(from + 4, 4);
        r.at += 4;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the box runs to the end of the range.
        if (size == 1)
            size = r.uint(8);
        else if (size == 0)
            size = to - from;
        // A size smaller than the header just read would keep from from advancing properly, and
        // one beyond the range would reach outside it. Either ends the walk, and the boxes found
        // before it are still returned.
        if (!r.ok || size < r.at - from || size > to - from)
            break;
        b.start = from;
        b.body = r.at;
        b.end = from + std::size_t(size);
        v.push_back(b);
        from = b.end;
    }
    return v;
}

// The first box of that type wins when there are several.
std::optional<box> find(const std::vector<box> &v, const std::string &type)
{
    for (const box &b : v)
        if (b.type == type)
            return b;
    return std::nullopt;
}

// What a single-picture file holds for its primary item.
struct picture {
    std::string type;      // item type: hvc1 or av01
    std::string data;      // the coded picture
    std::vector<std::string> properties;  // whole boxes: codec configuration, ispe, colr, ...
    int width = 0, height = 0;
};

// Takes the primary item's id from pitm, then picks that id's type out of iinf, its bytes out of
// iloc and its properties out of iprp. Gives nullopt when a needed box is absent or an extent lies
// outside the file.
std::optional<picture> read_picture(const std::string &s)
{
    auto meta = find(boxes(s, 0, s.size()), "meta");
    if (!meta)
        return std::nullopt;
    // meta opens with a version byte and three bytes of flags before its child boxes, hence the 4.
    auto inside = boxes(s, meta->body + 4, meta->end);
    auto pitm = find(inside, "pitm"), iloc = find(inside, "iloc"), iinf = find(inside, "iinf"),
         iprp = find(inside, "iprp");
    if (!pitm || !iloc || !iinf || !iprp)
        return std::nullopt;
    picture p;
    reader r{&s, pitm->body, pitm->end};
    int version = int(r.uint(1));
    r.uint(3);
    std::uint64_t id = r.uint(version == 0 ? 2 : 4);

    // Its type, from the item information.
    r = {&s, iinf->body, iinf->end};
    version = int(r.uint(1));
    r.uint(3);
    // The entry count is read only to step over it; the infe boxes are walked by their own sizes.
    r.uint(version == 0 ? 2 : 4);
    for (const box &infe : boxes(s, r.at, iinf->end)) {
        reader e{&s, infe.body, infe.end};
        int v = int(e.uint(1));
        e.uint(3);
        // Entries before version 2 carry no four-character item type at this place.
        if (v < 2)
            continue;
        std::uint64_t item = e.uint(v == 2 ? 2 : 4);
        e.uint(2);
        if (item == id && e.ok && e.at + 4 <= e.end)
            p.type = s.substr(e.at, 4);
    }

    // Its bytes, from the item locations (offsets in the file).
    r = {&s, iloc->body, iloc->end};
    version = int(r.uint(1));
    r.uint(3);
    int sizes = int(r.uint(1)), more = int(r.uint(1));
    // Each width in bytes is half a byte: 0x44 means 4-byte offsets and 4-byte lengths. The index
    // width exists only from version 1 on.
    int offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4,
        index_size = version > 0 ? more & 15 : 0;
    std::uint64_t items = r.uint(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < items && r.ok; ++i) {
        std::uint64_t item = r.uint(version < 2 ? 2 : 4);
        int method = version > 0 ? int(r.uint(2) & 15) : 0;
        r.uint(2);
        std::uint64_t base = r.uint(base_size);
        std::uint64_t extents = r.uint(2);
        for (std::uint64_t x = 0; x < extents && r.ok; ++x) {
            r.uint(index_size);
            std::uint64_t off = base + r.uint(offset_size), len = r.uint(length_size);
            // Other items are skipped only after their fields are read, since the reader must pass
            // over them to reach the next entry.
            if (item != id)
                continue;
            // Only method 0, offsets from the start of the file, is handled. Comparing len with
            // what remains after off avoids a sum that could wrap around.
            if (method != 0 || off > s.size() || len > s.size() - off)
                return std::nullopt;
            // An item may be split into several extents; they are joined in the order listed.
            p.data += s.substr(std::size_t(off), std::size_t(len));
        }
    }

    // Its properties, from the associations.
    auto props = boxes(s, iprp->body, iprp->end);
    auto ipco = find(props, "ipco"), ipma = find(props, "ipma");
    if (!ipco || !ipma)
        return std::nullopt;
    auto all = boxes(s, ipco->body, ipco->end);
    r = {&s, ipma->body, ipma->end};
    version = int(r.uint(1));
    int flags = int(r.uint(3));
    std::uint64_t entries = r.uint(4);
    for (std::uint64_t i = 0; i < entries && r.ok; ++i) {
        std::uint64_t item = r.uint(version < 1 ? 2 : 4);
        int n = int(r.uint(1));
        for (int a = 0; a < n && r.ok; ++a) {
            // The top bit marks a property as essential and is masked off, so 0x81 names property
            // 1. Bit 0 of the flags selects 16-bit entries.
            std::uint64_t index = flags & 1 ? r.uint(2) & 0x7fff : r.uint(1) & 0x7f;
            // Property numbers start at 1, and 0 stands for none.
            if (item != id || index == 0 || index > all.size())
                continue;
            const box &b = all[index - 1];
            // The box is kept with its header, so that make can write it back unchanged and tell
            // its type from bytes 4 to 7.
            p.properties.push_back(s.substr(b.start, b.end - b.start));
            if (b.type == "ispe") {
                reader e{&s, b.body + 4, b.end};
                p.width = int(e.uint(4));
                p.height = int(e.uint(4));
            }
        }
    }
    if (!r.ok || p.data.empty() || (p.type != "hvc1" && p.type != "av01") || p.width <= 0 || p.height <= 0)
        return std::nullopt;
    return p;
}

std::string u8(unsigned v) { return std::string(1, char(v & 0xff)); }
std::string u16(unsigned v) { return u8(v >> 8) + u8(v); }
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xffff); }

std::string make_box(const std::string &type, const std::string &body)
{
    // The size counts the 8 header bytes too: a body of 14 bytes gives 22.
    return u32(std::uint32_t(8 + body.size())) + type + body;
}

std::string full_box(const std::string &type, int version, unsigned flags, const std::string &body)
{
    return make_box(type, u8(unsigned(version)) + u8(flags >> 16) + u16(flags & 0xffff) + body);
}

}  // namespace

std::string make(const std::vector<std::string> &tiles, int columns, int rows, int width, int height,
                 const std::string &thumbnail)
{
    // Rows and columns are stored less one in a byte each, hence 256, and the picture's sizes in
    // 16 bits. The count test also ensures at least one tile, which items.front() below needs.
    if (columns < 1 || rows < 1 || columns > 256 || rows > 256 || tiles.size() != std::size_t(columns) * rows ||
        width < 1 || height < 1 || width > 65535 || height > 65535)
        return "";
    std::vector<picture> items;  // the tiles, then the thumbnail
    for (const std::string &t : tiles) {
        auto p = read_picture(t);
        // Every tile must match the first in codec and size; the thumbnail is not held to this.
        if (!p || (!items.empty() && (p->type != items.front().type || p->width != items.front().width ||
                                       p->height != items.front().height)))
            return "";
        items.push_back(*p);
    }
    if (!thumbnail.empty()) {
        auto p = read_picture(thumbnail);
        if (!p)
            return "";
        items.push_back(*p);
    }
    const picture &tile = items.front();
    // The tiles must cover the picture without a spare column or row. For a width of 1000 and
    // tiles of 512, two columns pass (1024 covers it, 512 does not), while three are refused
    // because two already suffice.
    if (tile.width * columns < width || tile.height * rows < height || tile.width * (columns - 1) >= width ||
        tile.height * (rows - 1) >= height)
        return "";
    const unsigned grid_id = 1;
    // The grid is item 1, the tiles follow from 2, and a thumbnail comes right after the last
    // tile.
    auto id_of = [](std::size_t i) { return unsigned(i + 2); };
    const std::size_t n_tiles = tiles.size();

    // Properties, each once; an item's associations name them from 1.
    std::vector<std::string> ipco;
    std::map<std::string, unsigned> index;
    auto property = [&](const std::string &b) {
        // Boxes are compared byte for byte, so tiles with equal codec configurations share one
        // entry. The number handed out is the position in ipco counted from 1.
        auto [it, added] = index.emplace(b, unsigned(ipco.size() + 1));
        if (added)
            ipco.push_back(b);
        return it->second;
    };
    std::vector<std::pair<unsigned, std::vector<std::pair<unsigned, bool>>>> ipma;  // item: (index, essential)
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<std::pair<unsigned, bool>> a;
        for (const std::string &b : items[i].properties) {
            std::string type = b.substr(4, 4);
            // The codec configuration is marked essential: without it a reader cannot decode the
            // item.
            a.emplace_back(property(b), type == "hvcC" || type == "av1C");
        }
        ipma.emplace_back(id_of(i), a);
    }
    std::vector<std::pair<unsigned, bool>> grid_props = {
        {property(full_box("ispe", 0, 0, u32(std::uint32_t(width)) + u32(std::uint32_t(height)))), false}};
    for (const std::string &b : tile.properties)
        if (b.substr(4, 4) == "colr" || b.substr(4, 4) == "pixi")
            grid_props.emplace_back(property(b), false);
    // Put in front to keep the entries in rising order of item id.
    ipma.insert(ipma.begin(), {grid_id, grid_props});
    // A one-byte association leaves 7 bits for the number beside the essential bit. One property
    // past 127 switches the whole table to two bytes, announced by flag 1 of ipma.
    bool wide = ipco.size() > 127;
    std::string ipma_body = u32(std::uint32_t(ipma.size()));
    for (auto &[id, a] : ipma) {
        ipma_body += u16(id) + u8(unsigned(a.size()));
        for (auto [i, essential] : a)
            ipma_body += wide ? u16(i | (essential ? 0x8000u : 0)) : u8(i | (essential ? 0x80u : 0));
    }
    std::string ipco_body;
    for (const std::string &b : ipco)
        ipco_body += b;
    std::string iprp = make_box("iprp", make_box("ipco", ipco_body) + full_box("ipma", 0, wide ? 1 : 0, ipma_body));

    std::string infos;
    infos += full_box("infe", 2, 0, u16(grid_id) + u16(0) + "grid" + std::string(1, '\0'));
    for (std::size_t i = 0; i < items.size(); ++i)  // tiles hidden, the thumbnail not
        infos += full_box("infe", 2, i < n_tiles ? 1 : 0, u16(id_of(i)) + u16(0) + items[i].type + std::string(1, '\0'));
    std::string iinf = full_box("iinf", 0, 0, u16(unsigned(items.size() + 1)) + infos);

    // The order of the ids here is what places the tiles, row by row.
    std::string dimg = u16(grid_id) + u16(unsigned(n_tiles));
    for (std::size_t i = 0; i < n_tiles; ++i)
        dimg += u16(id_of(i));
    std::string refs = make_box("dimg", dimg);
    // This reference runs from the thumbnail to the grid, the opposite way to dimg's grid to
    // tiles.
    if (!thumbnail.empty())
        refs += make_box("thmb", u16(id_of(n_tiles)) + u16(1) + u16(grid_id));
    std::string iref = full_box("iref", 0, 0, refs);

    // The grid's own data: 16-bit sizes, the rows and columns less one.
    std::string grid = u8(0) + u8(0) + u8(unsigned(rows - 1)) + u8(unsigned(columns - 1)) + u16(unsigned(width)) +
                       u16(unsigned(height));
    bool avif = tile.type == "av01";
    std::string ftyp = make_box("ftyp", avif ? std::string("avif") + u32(0) + "avifmif1miaf"
                                             : std::string("heic") + u32(0) + "mif1heicmiaf");
    std::string hdlr = full_box("hdlr", 0, 0, u32(0) + "pict" + u32(0) + u32(0) + u32(0) + std::string(1, '\0'));
    std::string pitm = full_box("pitm", 0, 0, u16(grid_id));
    // The locations: every item one extent in mdat, the grid's data last.
    auto meta_with = [&](std::uint32_t data_at) {
        // 0x44 and 0 declare 4-byte offsets and lengths and no base offset, matching the u32
        // fields written below.
        std::string body = u8(0x44) + u8(0) + u16(unsigned(items.size() + 1));
        std::uint32_t at = data_at;
        for (std::size_t i = 0; i < items.size(); ++i) {
            body += u16(id_of(i)) + u16(0) + u16(1) + u32(at) + u32(std::uint32_t(items[i].data.size()));
            at += std::uint32_t(items[i].data.size());
        }
        body += u16(grid_id) + u16(0) + u16(1) + u32(at) + u32(std::uint32_t(grid.size()));
        return full_box("meta", 0, 0, hdlr + pitm + full_box("iloc", 0, 0, body) + iinf + iref + iprp);
    };
    // Offsets count from the start of the file, so the length of meta must be known before they
    // can be filled in. Every offset takes 4 bytes whatever its value, so a trial meta with 0 has
    // the final length. The 8 is the header of mdat.
    std::size_t head = ftyp.size() + meta_with(0).size() + 8;
    std::string mdat;
    for (const picture &p : items)
        mdat += p.data;
    // The grid's bytes go last, in step with the running offset in meta_with; another order would
    // make the locations point at the wrong data.
    mdat += grid;
    return ftyp + meta_with(std::uint32_t(head)) + make_box("mdat", mdat);
}

}  // namespace heif_grid
