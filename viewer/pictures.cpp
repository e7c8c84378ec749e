// The picture protocols written from our own pixels, each in one place:
// kitty's graphics (RGB for an opaque picture, else straight RGBA) and
// iTerm2's inline images (an uncompressed TIFF); and tmux's passthrough,
// which carries any picture sequence to the terminal tmux runs in.
#include "viewer/image.h"

#include <algorithm>
#include <string>

namespace viewer {

namespace {

const char digits64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends n bytes at p to out in base64, padded.
void base64(const std::uint8_t *p, std::size_t n, std::string &out)
{
    std::size_t at = out.size();
    out.resize(at + (n + 2) / 3 * 4);
    char *o = &out[at];
    for (; n >= 3; n -= 3, p += 3, o += 4) {
        std::uint32_t v = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        o[0] = digits64[v >> 18];
        o[1] = digits64[(v >> 12) & 63];
        o[2] = digits64[(v >> 6) & 63];
        o[3] = digits64[v & 63];
    }
    if (n > 0) {
        std::uint32_t v = std::uint32_t(p[0]) << 16 | (n > 1 ? std::uint32_t(p[1]) << 8 : 0);
        o[0] = digits64[v >> 18];
        o[1] = digits64[(v >> 12) & 63];
        o[2] = n > 1 ? digits64[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

// Bytes from..to of the picture's pixels as the protocol takes them (RGB
// when opaque: from and to whole pixels), appended to out.
void pixels_of(const image &img, bool rgb, std::size_t from, std::size_t to, std::string &out)
{
    const char *p = reinterpret_cast<const char *>(img.rgba.data());
    if (!rgb) {
        out.append(p + from, to - from);
        return;
    }
    std::size_t at = out.size();
    out.resize(at + (to - from));
    char *o = &out[at];
    for (std::size_t i = from / 3 * 4, end = to / 3 * 4; i < end; i += 4, o += 3) {
        o[0] = p[i];
        o[1] = p[i + 1];
        o[2] = p[i + 2];
    }
}

void put16(std::string &s, unsigned v)
{
    s += char(v & 0xff);
    s += char(v >> 8 & 0xff);
}

void put32(std::string &s, std::uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

}  // namespace

void write_picture(std::string_view bytes, bool passthrough, std::FILE *out)
{
    if (!passthrough) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        return;
    }
    // tmux takes a passthrough of up to a megabyte; longer pictures go in
    // pieces, which reach the terminal one after the other, joined again.
    constexpr std::size_t piece = 256 << 10;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::string_view part = bytes.substr(at, piece);
        std::string wrapped = "\033Ptmux;";
        wrapped.reserve(part.size() + 16);
        for (char c : part) {
            if (c == '\033')
                wrapped += '\033';
            wrapped += c;
        }
        wrapped += "\033\\";
        std::fwrite(wrapped.data(), 1, wrapped.size(), out);
    }
}

void write_kitty(const image &img, dims cells, bool passthrough, std::FILE *out)
{
    bool rgb = opaque(img);
    std::size_t size = img.rgba.size() / 4 * (rgb ? 3 : 4);
    // The picture in pieces of 4096 base64 bytes, each a sequence of its own
    // (and a passthrough of its own); the cursor stays where it was.
    constexpr std::size_t chunk = 3072;
    std::string seq, raw;
    for (std::size_t at = 0; at == 0 || at < size; at += chunk) {
        bool more = at + chunk < size;
        seq = "\033_G";
        if (at == 0)
            seq += "a=T,f=" + std::to_string(rgb ? 24 : 32) + ",s=" + std::to_string(img.width) +
                   ",v=" + std::to_string(img.height) + ",c=" + std::to_string(cells.width) +
                   ",r=" + std::to_string(cells.height) + ",C=1,q=2,";
        seq += more ? "m=1;" : "m=0;";
        raw.clear();
        pixels_of(img, rgb, at, std::min(size, at + chunk), raw);
        base64(reinterpret_cast<const std::uint8_t *>(raw.data()), raw.size(), seq);
        seq += "\033\\";
        write_picture(seq, passthrough, out);
    }
}

void write_iterm(const image &img, dims cells, bool passthrough, std::FILE *out)
{
    // An uncompressed TIFF: header, pixels, one directory with the values
    // too long for it after it.
    bool rgb = opaque(img);
    unsigned samples = rgb ? 3 : 4;
    std::size_t size = img.rgba.size() / 4 * samples;
    std::uint32_t dir = 8 + std::uint32_t(size);
    unsigned entries = rgb ? 10 : 11;
    std::uint32_t bits = dir + 2 + 12 * entries + 4;
    std::string tiff = std::string("II*\0", 4);
    tiff.reserve(size + 256);
    put32(tiff, dir);
    pixels_of(img, rgb, 0, size, tiff);
    put16(tiff, entries);
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16(tiff, tag);
        put16(tiff, type);
        put32(tiff, count);
        if (type == 3 && count == 1) {
            put16(tiff, value);
            put16(tiff, 0);
        } else {
            put32(tiff, value);
        }
    };
    const unsigned short_ = 3, long_ = 4;
    entry(256, long_, 1, std::uint32_t(img.width));
    entry(257, long_, 1, std::uint32_t(img.height));
    entry(258, short_, samples, bits);  // 8 bits a sample, after the directory
    entry(259, short_, 1, 1);           // no compression
    entry(262, short_, 1, 2);           // RGB
    entry(273, long_, 1, 8);            // the pixels' offset
    entry(277, short_, 1, samples);
    entry(278, long_, 1, std::uint32_t(img.height));
    entry(279, long_, 1, std::uint32_t(size));
    entry(284, short_, 1, 1);  // samples of a pixel together
    if (!rgb)
        entry(338, short_, 1, 2);  // the fourth sample: straight alpha
    put32(tiff, 0);
    for (unsigned i = 0; i < samples; ++i)
        put16(tiff, 8);

    std::string seq = "\033]1337;File=inline=1;size=" + std::to_string(tiff.size()) +
                      ";width=" + std::to_string(cells.width) + ";height=" + std::to_string(cells.height) +
                      ";preserveAspectRatio=0:";
    base64(reinterpret_cast<const std::uint8_t *>(tiff.data()), tiff.size(), seq);
    seq += "\a";
    write_picture(seq, passthrough, out);
}

}  // namespace viewer
