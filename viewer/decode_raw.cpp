// Camera RAW files through LibRaw: the embedded JPEG preview that LibRaw
// picks as the largest, drawn as the camera turned it. The sensor data is
// never developed.
#include "viewer/image.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <libraw/libraw.h>

namespace viewer {

namespace {

// The EXIF orientation for LibRaw's flip.
int orientation_of_flip(int flip)
{
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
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

bool open(LibRaw &raw, const source &src)
{
    return src.bytes && src.size > 0 &&
           raw.open_buffer(const_cast<unsigned char *>(src.bytes), src.size) == LIBRAW_SUCCESS;
}

}  // namespace

bool is_camera_raw(const source &src)
{
    quiet_stderr quiet;
    LibRaw raw;
    return open(raw, src) && raw.imgdata.idata.make[0] != '\0' && raw.imgdata.sizes.raw_width > 0;
}

bool decode_raw(const source &src, const request &r, image &out, std::string &why)
{
    quiet_stderr quiet;
    LibRaw raw;
    if (!open(raw, src)) {
        why = "not a RAW file LibRaw knows";
        return false;
    }
    int flip = raw.imgdata.sizes.flip;
    int ret = raw.unpack_thumb();
    if (ret != LIBRAW_SUCCESS) {
        why = std::string("no preview: ") + libraw_strerror(ret);
        return false;
    }
    int err = 0;
    libraw_processed_image_t *p = raw.dcraw_make_mem_thumb(&err);
    if (!p) {
        why = std::string("no preview: ") + libraw_strerror(err);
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
    LibRaw::dcraw_clear_mem(p);
    if (ok) {
        out.orientation = orientation_of_flip(flip);
        // The caption gives the sensor's picture size, as the camera turned it.
        out.full_width = raw.imgdata.sizes.width;
        out.full_height = raw.imgdata.sizes.height;
    }
    return ok;
}

}  // namespace viewer
