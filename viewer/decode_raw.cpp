// Camera RAW files through LibRaw: the embedded JPEG preview that LibRaw
// picks as the largest, drawn as the camera turned it. The sensor data is
// never developed.
#include "viewer/image.h"
#include "viewer/lazy.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <libraw/libraw.h>

namespace viewer {

namespace {

// The EXIF orientation for LibRaw's flip: bit 0 mirrors left to right,
// bit 1 top to bottom, bit 2 swaps rows and columns first.
int orientation_of_flip(int flip)
{
    static const int orientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? orientation[flip] : 1;
}

// LibRaw lets the decoders it calls write their warnings to standard error,
// between the cleared screen and the caption; while it works they go nowhere.
struct quiet_stderr {
    int saved = -1;
    quiet_stderr()
    {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved = null >= 0 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
        if (saved >= 0)
            dup2(null, 2);
        if (null >= 0)
            close(null);
    }
    ~quiet_stderr()
    {
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
    }
};

// LibRaw's functions (its C interface), bound when the first TIFF-shaped
// file comes (lazy.h).
struct raw_api {
#define RAW_FN(name) decltype(&::name) name = nullptr;
#define RAW_FNS                                                                                    \
    RAW_FN(libraw_init) RAW_FN(libraw_open_buffer) RAW_FN(libraw_unpack_thumb)                    \
    RAW_FN(libraw_dcraw_make_mem_thumb) RAW_FN(libraw_dcraw_clear_mem) RAW_FN(libraw_close)       \
    RAW_FN(libraw_strerror)
    RAW_FNS
#undef RAW_FN
    const char *error = "missing functions";  // why it could not be loaded
    bool ok = false;
};

const raw_api &libraw()
{
    static const raw_api api = [] {
        raw_api a;
        if (void *lib = load_library(VIEWER_RAW_SONAME, a.error)) {
            a.ok = true;
#define RAW_FN(name) bind(lib, #name, a.name, a.ok);
            RAW_FNS
#undef RAW_FN
        }
        return a;
    }();
    return api;
}

// A file opened by LibRaw, closed on the way out; raw is nullptr when LibRaw
// is missing or does not know the file.
struct opened {
    libraw_data_t *raw = nullptr;
    explicit opened(const source &src)
    {
        const raw_api &api = libraw();
        if (!api.ok || !src.bytes || src.size == 0 || !(raw = api.libraw_init(0)))
            return;
        if (api.libraw_open_buffer(raw, const_cast<unsigned char *>(src.bytes), src.size) != LIBRAW_SUCCESS) {
            api.libraw_close(raw);
            raw = nullptr;
        }
    }
    ~opened()
    {
        if (raw)
            libraw().libraw_close(raw);
    }
    opened(const opened &) = delete;
    opened &operator=(const opened &) = delete;
};

}  // namespace

bool is_camera_raw(const source &src)
{
    quiet_stderr quiet;
    opened o(src);
    return o.raw && o.raw->idata.make[0] != '\0' && o.raw->sizes.raw_width > 0;
}

bool decode_raw(const source &src, const request &r, image &out, std::string &why)
{
    quiet_stderr quiet;
    const raw_api &api = libraw();
    if (!api.ok) {
        why = std::string("cannot load LibRaw: ") + api.error;
        return false;
    }
    opened o(src);
    if (!o.raw) {
        why = "not a RAW file LibRaw knows";
        return false;
    }
    int flip = o.raw->sizes.flip;
    int ret = api.libraw_unpack_thumb(o.raw);
    if (ret != LIBRAW_SUCCESS) {
        why = std::string("no preview: ") + api.libraw_strerror(ret);
        return false;
    }
    int err = 0;
    libraw_processed_image_t *p = api.libraw_dcraw_make_mem_thumb(o.raw, &err);
    if (!p) {
        why = std::string("no preview: ") + api.libraw_strerror(err);
        return false;
    }
    bool ok = false;
    if (p->type == LIBRAW_IMAGE_JPEG) {
        source jpeg;
        jpeg.bytes = p->data;
        jpeg.size = p->data_size;
        jpeg.file = fmemopen(p->data, p->data_size, "rb");
        if (jpeg.file) {
            ok = decode_jpeg(jpeg, r, out, why);
            std::fclose(jpeg.file);
        } else {
            why = "out of memory";
        }
    } else if (p->type == LIBRAW_IMAGE_BITMAP && p->colors == 3 && p->bits == 8 &&
               std::size_t(p->width) * p->height * 3 <= p->data_size) {
        int w = p->width, h = p->height;
        dims size = shrink_size(w, h, pixels_needed(r, w, h));
        shrinker s(w, h, size.width, size.height);
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            const unsigned char *q = p->data + std::size_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                row[x * 4] = q[x * 3], row[x * 4 + 1] = q[x * 3 + 1], row[x * 4 + 2] = q[x * 3 + 2];
                row[x * 4 + 3] = 255;
            }
            s.add_row(y, row.data());
        }
        s.finish(out);
        ok = true;
    } else {
        why = "no preview in a known form";
    }
    api.libraw_dcraw_clear_mem(p);
    if (ok) {
        // What the camera recorded, as LibRaw read it from the file (the
        // preview's own EXIF is LibRaw's making).
        const libraw_imgother_t &other = o.raw->other;
        out.shot = {};
        if (other.timestamp > 0) {
            std::tm t{};
            char when[32];
            if (localtime_r(&other.timestamp, &t) && std::strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &t))
                out.shot.time = when;
        }
        out.shot.make = std::string(o.raw->idata.make, strnlen(o.raw->idata.make, sizeof o.raw->idata.make));
        out.shot.model = std::string(o.raw->idata.model, strnlen(o.raw->idata.model, sizeof o.raw->idata.model));
        out.shot.exposure = other.shutter;
        out.shot.fnumber = other.aperture;
        out.shot.iso = other.iso_speed > 0 && other.iso_speed < 1e7 ? unsigned(other.iso_speed + 0.5f) : 0;
        out.shot.focal_length = other.focal_len;
        out.orientation = orientation_of_flip(flip);
        // The caption gives the sensor's picture size, as the camera turned it.
        out.full_width = o.raw->sizes.width;
        out.full_height = o.raw->sizes.height;
    }
    return ok;
}

}  // namespace viewer
