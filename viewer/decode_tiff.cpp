// TIFF through libtiff: the first picture, read a strip or a row of tiles
// at a time and averaged down, with its orientation tag and what its EXIF
// directory says of the shot.
#include "viewer/image.h"
#include "viewer/lazy.h"

#include <algorithm>
#include <cstdarg>
#include <memory>

#include <tiffio.h>

namespace viewer {

namespace {

// libtiff reads through these, from the stream.
tsize_t t_read(thandle_t h, tdata_t buf, tsize_t n)
{
    return tsize_t(std::fread(buf, 1, std::size_t(n), static_cast<std::FILE *>(h)));
}
tsize_t t_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t t_seek(thandle_t h, toff_t off, int whence)
{
    std::FILE *f = static_cast<std::FILE *>(h);
    if (off > toff_t(INT64_MAX) || fseeko(f, off_t(off), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(f));
}
int t_close(thandle_t) { return 0; }
toff_t t_size(thandle_t h)
{
    std::FILE *f = static_cast<std::FILE *>(h);
    off_t at = ftello(f);
    fseeko(f, 0, SEEK_END);
    off_t end = ftello(f);
    fseeko(f, at, SEEK_SET);
    return toff_t(end < 0 ? 0 : end);
}
int t_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void t_unmap(thandle_t, tdata_t, toff_t) {}

// The last error libtiff reported, for the caption.
thread_local std::string last_error;

void on_error(const char *, const char *fmt, va_list ap)
{
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    last_error = text;
}

void on_warning(const char *, const char *, va_list) {}

// libtiff's functions, bound when the first TIFF file comes (lazy.h).
struct tiff_api {
#define TIFF_FN(name) decltype(&::name) name = nullptr;
#define TIFF_FNS                                                                                   \
    TIFF_FN(TIFFSetErrorHandler) TIFF_FN(TIFFSetWarningHandler) TIFF_FN(TIFFClientOpen)           \
    TIFF_FN(TIFFClose) TIFF_FN(TIFFIsTiled) TIFF_FN(TIFFGetField) TIFF_FN(TIFFGetFieldDefaulted)   \
    TIFF_FN(TIFFRGBAImageOK) TIFF_FN(TIFFRGBAImageBegin) TIFF_FN(TIFFRGBAImageGet)                \
    TIFF_FN(TIFFRGBAImageEnd) TIFF_FN(TIFFReadEXIFDirectory) TIFF_FN(TIFFFieldWithTag)           \
    TIFF_FN(TIFFFieldSetGetSize) TIFF_FN(TIFFStripSize64) TIFF_FN(TIFFTileSize64)
    TIFF_FNS
#undef TIFF_FN
    const char *error = "missing functions";  // why it could not be loaded
    bool ok = false;
};

const tiff_api &tiff()
{
    static const tiff_api api = [] {
        tiff_api a;
        if (void *lib = load_library(VIEWER_TIFF_SONAME, a.error)) {
            a.ok = true;
#define TIFF_FN(name) bind(lib, #name, a.name, a.ok);
            TIFF_FNS
#undef TIFF_FN
        }
        return a;
    }();
    return api;
}

// What the camera recorded: the time and camera of the current directory,
// then what its EXIF directory holds (which it makes the current one).
shot tiff_shot(const tiff_api &api, TIFF *t)
{
    shot s;
    auto text = [&](uint32_t tag, std::string &to) {
        const char *v = nullptr;
        if (api.TIFFGetField(t, tag, &v) == 1 && v)
            to = v;
    };
    text(TIFFTAG_DATETIME, s.time);
    text(TIFFTAG_MAKE, s.make);
    text(TIFFTAG_MODEL, s.model);
    toff_t exif = 0;
    if (api.TIFFGetField(t, TIFFTAG_EXIFIFD, &exif) != 1 || !api.TIFFReadEXIFDirectory(t, exif))
        return s;
    std::string taken;
    text(EXIFTAG_DATETIMEORIGINAL, taken);
    if (!taken.empty())
        s.time = taken;
    // A rational comes as a float or a double, as the library keeps it.
    auto real = [&](uint32_t tag, double &to) {
        const TIFFField *f = api.TIFFFieldWithTag(t, tag);
        int size = f ? api.TIFFFieldSetGetSize(f) : 0;
        float fv = 0;
        double dv = 0;
        if (size == 4 && api.TIFFGetField(t, tag, &fv) == 1)
            to = fv;
        else if (size == 8 && api.TIFFGetField(t, tag, &dv) == 1)
            to = dv;
    };
    real(EXIFTAG_EXPOSURETIME, s.exposure);
    real(EXIFTAG_FNUMBER, s.fnumber);
    real(EXIFTAG_FOCALLENGTH, s.focal_length);
    uint16_t count = 0;
    const uint16_t *iso = nullptr;
    if (api.TIFFGetField(t, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) == 1 && count > 0 && iso)
        s.iso = iso[0];
    return s;
}

}  // namespace

bool decode_tiff(const source &src, const request &r, image &out, std::string &why)
{
    const tiff_api &api = tiff();
    if (!api.ok) {
        why = std::string("cannot load libtiff: ") + api.error;
        return false;
    }
    api.TIFFSetErrorHandler(on_error);
    api.TIFFSetWarningHandler(on_warning);
    last_error = "damaged TIFF";
    TIFF *t = api.TIFFClientOpen("picture", "rm", src.file, t_read, t_write, t_seek, t_close, t_size,
                             t_map, t_unmap);
    if (!t) {
        why = last_error;
        return false;
    }
    bool ok = false;
    char emsg[1024] = "cannot read this kind of TIFF";
    TIFFRGBAImage img;
    if (api.TIFFRGBAImageOK(t, emsg) && api.TIFFRGBAImageBegin(&img, t, 0, emsg)) {
        int w = int(img.width), h = int(img.height);
        out.full_width = w;
        out.full_height = h;
        uint16_t o = ORIENTATION_TOPLEFT;
        api.TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &o);
        if (o < 1 || o > 8)
            o = ORIENTATION_TOPLEFT;
        img.req_orientation = o;  // rows as stored; orient() turns them
        out.orientation = o;
        dims size = shrink_size(w, h, stored_need(r, w, h, o));
        // Bands of whole strips or rows of tiles, as libtiff reads them, of
        // at most 4 MB of raster.
        bool tiled = api.TIFFIsTiled(t);
        uint32_t band = 0;
        if (tiled)
            api.TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
        else
            api.TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
        band = std::clamp<uint32_t>(band, 1, std::max<uint32_t>(1, (1u << 20) / std::max(1, w)));
        // libtiff holds a strip whole, or a tile; then the raster, and the
        // shrinker.
        std::uint64_t strip = tiled ? api.TIFFTileSize64(t) : api.TIFFStripSize64(t);
        if (!within_budget(std::uint64_t(w), std::uint64_t(h), strip + std::uint64_t(w) * band * 4 + shrink_bytes(w, size),
                           why)) {
            api.TIFFRGBAImageEnd(&img);
            api.TIFFClose(t);
            return false;
        }
        shrinker s(w, h, size.width, size.height);
        std::vector<uint32_t> raster;
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        int rows = 0;
        for (int y = 0; y < h; y += int(band)) {
            int n = std::min(int(band), h - y);
            raster.assign(std::size_t(w) * n, 0);
            img.row_offset = y;
            img.col_offset = 0;
            if (!api.TIFFRGBAImageGet(&img, raster.data(), uint32_t(w), uint32_t(n)))
                break;
            for (int i = 0; i < n; ++i) {
                for (int x = 0; x < w; ++x) {
                    uint32_t p = raster[std::size_t(i) * w + x];
                    unsigned a = TIFFGetA(p), c[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
                    // libtiff hands colours times alpha: straight again.
                    for (int k = 0; k < 3; ++k)
                        row[x * 4 + k] = std::uint8_t(a == 255 ? c[k] : a == 0 ? 0 : std::min(255u, (c[k] * 255 + a / 2) / a));
                    row[x * 4 + 3] = std::uint8_t(a);
                }
                s.add_row(y + i, row.data());
            }
            rows += n;
            if (out_of_time()) {
                out.damage = too_slow;
                break;
            }
        }
        api.TIFFRGBAImageEnd(&img);
        out.shot = tiff_shot(api, t);
        ok = rows > 0;
        if (ok)
            s.finish(out);
        else
            why = last_error;
        if (ok && rows < h && out.damage.empty())
            out.damage = std::feof(src.file) ? "cut short" : "damaged";
    } else {
        why = emsg;
    }
    api.TIFFClose(t);
    return ok;
}

}  // namespace viewer
