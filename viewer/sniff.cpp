// The kind of a file by its first bytes; its name plays no part.
#include "viewer/image.h"

#include <cstring>
#include <string_view>

using namespace std::literals;

namespace viewer {

namespace {

bool starts(const unsigned char *p, std::size_t n, std::string_view magic, std::size_t at = 0)
{
    return n >= at + magic.size() && std::memcmp(p + at, magic.data(), magic.size()) == 0;
}

// The kind an ISO base media file (ftyp box) holds, by its major brand and
// compatible brands: HEIF, AVIF, Canon's CR3, or unknown (video and others).
kind iso_brand(const unsigned char *p, std::size_t n)
{
    if (!starts(p, n, "ftyp"sv, 4))
        return kind::unknown;
    std::size_t box = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (box < 16)
        return kind::unknown;
    kind found = kind::unknown;
    for (std::size_t at = 8; at + 4 <= box && at + 4 <= n; at += 4) {
        if (at == 12)
            continue;  // the minor version
        std::string_view b(reinterpret_cast<const char *>(p + at), 4);
        if (b == "crx ")
            return kind::raw;
        if (b == "avif" || b == "avis")
            return kind::avif;
        if (b == "heic" || b == "heix" || b == "heim" || b == "heis" || b == "hevc" ||
            b == "hevx" || b == "mif1" || b == "msf1")
            found = kind::heif;
    }
    return found;
}

}  // namespace

kind sniff(const unsigned char *p, std::size_t n)
{
    if (starts(p, n, "\xff\xd8\xff"sv))
        return kind::jpeg;
    if (starts(p, n, "\x89PNG\r\n\x1a\n"sv))
        return kind::png;
    if (starts(p, n, "GIF87a"sv) || starts(p, n, "GIF89a"sv))
        return kind::gif;
    if (starts(p, n, "RIFF"sv) && starts(p, n, "WEBP"sv, 8))
        return kind::webp;
    if (starts(p, n, "BM"sv) && n >= 18)
        return kind::bmp;
    if (kind k = iso_brand(p, n); k != kind::unknown)
        return k;
    // Camera formats with a mark of their own; the rest are TIFF files,
    // told apart from plain TIFF by LibRaw (is_camera_raw).
    if (starts(p, n, "FUJIFILMCCD-RAW"sv) || starts(p, n, "IIRO"sv) || starts(p, n, "IIRS"sv) ||
        starts(p, n, "MMOR"sv) || starts(p, n, "IIU\0"sv) || starts(p, n, "FOVb"sv) ||
        starts(p, n, "\0MRM"sv) || starts(p, n, "II\x1a\0\0\0HEAPCCDR"sv) ||
        (starts(p, n, "II*\0"sv) && starts(p, n, "CR"sv, 8)))
        return kind::raw;
    if (starts(p, n, "II*\0"sv) || starts(p, n, "MM\0*"sv))
        return kind::tiff;
    return kind::unknown;
}

const char *kind_name(kind k)
{
    switch (k) {
    case kind::jpeg: return "JPEG image";
    case kind::png: return "PNG image";
    case kind::gif: return "GIF image";
    case kind::webp: return "WebP image";
    case kind::tiff: return "TIFF image";
    case kind::bmp: return "BMP image";
    case kind::heif: return "HEIF image";
    case kind::avif: return "AVIF image";
    case kind::raw: return "camera RAW image";
    case kind::unknown: break;
    }
    return "not a picture";
}

bool decode(kind k, const source &src, const request &r, image &out, std::string &why)
{
    switch (k) {
    case kind::jpeg: return decode_jpeg(src, r, out, why);
    case kind::png: return decode_png(src, r, out, why);
    case kind::gif: return decode_gif(src, r, out, why);
    case kind::webp: return decode_webp(src, r, out, why);
    case kind::tiff: return decode_tiff(src, r, out, why);
    case kind::bmp: return decode_bmp(src, r, out, why);
    case kind::heif:
    case kind::avif: return decode_heif(src, r, out, why);
    case kind::raw: return decode_raw(src, r, out, why);
    case kind::unknown: break;
    }
    why = "not a picture";
    return false;
}

}  // namespace viewer
