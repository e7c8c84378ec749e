// Camera RAW files through LibRaw: the embedded JPEG preview that LibRaw
// picks as the largest, drawn as the camera turned it; a file without one
// has its sensor data developed at half size.
#include "viewer/image.h"
#include "viewer/lazy.h"

#include <cstring>
#include <utility>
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
    RAW_FN(libraw_strerror) RAW_FN(libraw_unpack) RAW_FN(libraw_dcraw_process)                   \
    RAW_FN(libraw_dcraw_make_mem_image) RAW_FN(libraw_set_progress_handler)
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

// The sensor data of raw developed at half size (a pixel of each 2 x 2
// sites, no demosaicing), in 8-bit RGB; nullptr with why when it cannot be.
// thumb_err is why there was no preview.
libraw_processed_image_t *develop(libraw_data_t *raw, int thumb_err, std::string &why)
{
    const raw_api &api = libraw();
    const libraw_image_sizes_t &z = raw->sizes;
    // The raw data at two bytes a site, the half-size picture at four
    // 16-bit channels a pixel, and its 8-bit copy.
    std::uint64_t sites = std::uint64_t(z.raw_width) * z.raw_height, half = std::uint64_t(z.width) * z.height / 4;
    if (!within_budget(z.raw_width, z.raw_height, sites * 2 + half * (8 + 3), why))
        return nullptr;
    raw->params.half_size = 1;
    raw->params.use_camera_wb = 1;
    raw->params.output_bps = 8;
    raw->params.max_raw_memory_mb = unsigned(max_bytes >> 20);
    api.libraw_set_progress_handler(raw, [](void *, LibRaw_progress, int, int) { return out_of_time() ? 1 : 0; },
                                    nullptr);
    int err = api.libraw_unpack(raw);
    if (err == LIBRAW_SUCCESS)
        err = api.libraw_dcraw_process(raw);
    libraw_processed_image_t *p = nullptr;
    if (err == LIBRAW_SUCCESS)
        p = api.libraw_dcraw_make_mem_image(raw, &err);
    if (p && (p->type != LIBRAW_IMAGE_BITMAP || p->colors != 3 || p->bits != 8)) {
        api.libraw_dcraw_clear_mem(p);
        p = nullptr;
        err = LIBRAW_UNSUPPORTED_THUMBNAIL;
    }
    if (!p && err == LIBRAW_CANCELLED_BY_CALLBACK)
        why = too_slow;
    else if (!p)
        why = std::string("no preview (") + api.libraw_strerror(thumb_err) + "), sensor data: " + api.libraw_strerror(err);
    return p;
}

// What the camera recorded of the shot, as LibRaw read it.
shot raw_shot(const libraw_data_t &raw)
{
    shot s;
    const libraw_imgother_t &other = raw.other;
    if (other.timestamp > 0) {
        std::tm t{};
        char when[32];
        if (localtime_r(&other.timestamp, &t) && std::strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &t))
            s.time = when;
    }
    s.make = std::string(raw.idata.make, strnlen(raw.idata.make, sizeof raw.idata.make));
    s.model = std::string(raw.idata.model, strnlen(raw.idata.model, sizeof raw.idata.model));
    s.exposure = other.shutter;
    s.fnumber = other.aperture;
    s.iso = other.iso_speed > 0 && other.iso_speed < 1e7 ? unsigned(other.iso_speed + 0.5f) : 0;
    s.focal_length = other.focal_len;
    return s;
}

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
    int orientation = orientation_of_flip(flip);
    // The caption gives the sensor's picture size, as the camera turned it.
    int full_w = o.raw->sizes.width, full_h = o.raw->sizes.height;
    bool ok = [&] {
        libraw_processed_image_t *p = nullptr;
        int err = api.libraw_unpack_thumb(o.raw);
        if (err == LIBRAW_SUCCESS)
            p = api.libraw_dcraw_make_mem_thumb(o.raw, &err);
        if (!p) {
            // No preview: the sensor data itself, developed at half size
            // and turned by LibRaw.
            if (!(p = develop(o.raw, err, why)))
                return false;
            orientation = 1;
            if (flip & 4)
                std::swap(full_w, full_h);
        }
        bool drawn = false;
        if (p->type == LIBRAW_IMAGE_JPEG) {
            source jpeg;
            jpeg.bytes = p->data;
            jpeg.size = p->data_size;
            jpeg.file = fmemopen(p->data, p->data_size, "rb");
            if (jpeg.file) {
                // The preview stands as the camera was held, not as its own
                // EXIF (LibRaw's making) says: its size is judged, and a view
                // at 100% cut, turned that way.
                request turned = r;
                turned.orientation = orientation;
                drawn = decode_jpeg(jpeg, turned, out, why);
                std::fclose(jpeg.file);
            } else {
                why = "out of memory";
            }
        } else if (p->type == LIBRAW_IMAGE_BITMAP && p->colors == 3 && p->bits == 8 &&
                   std::size_t(p->width) * p->height * 3 <= p->data_size) {
            int w = p->width, h = p->height;
            dims size = shrink_size(w, h, stored_need(r, w, h, orientation));
            if (within_budget(std::uint64_t(w), std::uint64_t(h), shrink_bytes(w, size), why)) {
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
                drawn = true;
            }
        } else {
            why = "no preview in a known form";
        }
        api.libraw_dcraw_clear_mem(p);
        return drawn;
    }();
    // What the camera recorded, as LibRaw read it from the file (the
    // preview's own EXIF is LibRaw's making), drawn or not.
    out.shot = raw_shot(*o.raw);
    out.full_width = full_w;
    out.full_height = full_h;
    out.orientation = orientation;
    return ok;
}

}  // namespace viewer
