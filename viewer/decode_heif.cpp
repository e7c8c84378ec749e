// HEIC, HEIF and AVIF through libheif: the primary picture, turned as its
// file says, or a thumbnail of it when that is already big enough.
#include "viewer/image.h"
#include "viewer/lazy.h"

#include <libheif/heif.h>

namespace viewer {

namespace {

// libheif's functions, bound when the first HEIF file comes (lazy.h).
struct heif_api {
#define HEIF_FN(name) decltype(&::name) name = nullptr;
#define HEIF_FNS                                                                                   \
    HEIF_FN(heif_context_alloc) HEIF_FN(heif_context_free)                                         \
    HEIF_FN(heif_context_read_from_memory_without_copy) HEIF_FN(heif_context_get_primary_image_handle) \
    HEIF_FN(heif_image_handle_get_width) HEIF_FN(heif_image_handle_get_height)                     \
    HEIF_FN(heif_image_handle_get_number_of_thumbnails)                                            \
    HEIF_FN(heif_image_handle_get_list_of_thumbnail_IDs) HEIF_FN(heif_image_handle_get_thumbnail)  \
    HEIF_FN(heif_image_handle_release) HEIF_FN(heif_decode_image)                                  \
    HEIF_FN(heif_image_get_plane_readonly) HEIF_FN(heif_image_get_width)                           \
    HEIF_FN(heif_image_get_height) HEIF_FN(heif_image_release)
    HEIF_FNS
#undef HEIF_FN
    const char *error = "missing functions";  // why it could not be loaded
    bool ok = false;
};

const heif_api &heif()
{
    static const heif_api api = [] {
        heif_api a;
        if (void *lib = load_library(VIEWER_HEIF_SONAME, a.error)) {
            a.ok = true;
#define HEIF_FN(name) bind(lib, #name, a.name, a.ok);
            HEIF_FNS
#undef HEIF_FN
        }
        return a;
    }();
    return api;
}

// The handle to decode: the smallest thumbnail that still gives need, else
// the primary picture itself. The caller releases it.
heif_image_handle *pick(heif_image_handle *primary, dims need)
{
    const heif_api &api = heif();
    int n = api.heif_image_handle_get_number_of_thumbnails(primary);
    if (n <= 0 || n > 16)
        return nullptr;
    heif_item_id ids[16];
    n = api.heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, n);
    heif_image_handle *best = nullptr;
    for (int i = 0; i < n; ++i) {
        heif_image_handle *t = nullptr;
        if (api.heif_image_handle_get_thumbnail(primary, ids[i], &t).code != heif_error_Ok || !t)
            continue;
        int w = api.heif_image_handle_get_width(t), h = api.heif_image_handle_get_height(t);
        if (w >= need.width && h >= need.height &&
            (!best || w < api.heif_image_handle_get_width(best))) {
            if (best)
                api.heif_image_handle_release(best);
            best = t;
        } else {
            api.heif_image_handle_release(t);
        }
    }
    return best;
}

}  // namespace

bool decode_heif(const source &src, const request &r, image &out, std::string &why)
{
    if (!src.bytes) {
        why = "file not mapped";
        return false;
    }
    const heif_api &api = heif();
    if (!api.ok) {
        why = std::string("cannot load libheif: ") + api.error;
        return false;
    }
    heif_context *ctx = api.heif_context_alloc();
    heif_image_handle *primary = nullptr, *thumb = nullptr;
    heif_image *img = nullptr;
    bool ok = false;
    heif_error e = api.heif_context_read_from_memory_without_copy(ctx, src.bytes, src.size, nullptr);
    if (e.code == heif_error_Ok)
        e = api.heif_context_get_primary_image_handle(ctx, &primary);
    if (e.code == heif_error_Ok) {
        int w = api.heif_image_handle_get_width(primary), h = api.heif_image_handle_get_height(primary);
        out.full_width = w;
        out.full_height = h;
        thumb = pick(primary, pixels_needed(r, w, h));
        e = api.heif_decode_image(thumb ? thumb : primary, &img, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, nullptr);
    }
    if (e.code == heif_error_Ok && img) {
        int stride = 0;
        const std::uint8_t *p = api.heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        int w = api.heif_image_get_width(img, heif_channel_interleaved);
        int h = api.heif_image_get_height(img, heif_channel_interleaved);
        if (p && w > 0 && h > 0 && stride >= w * 4) {
            dims size = shrink_size(w, h, pixels_needed(r, w, h));
            shrinker s(w, h, size.width, size.height);
            for (int y = 0; y < h; ++y)
                s.add_row(y, p + std::size_t(y) * stride);
            s.finish(out);
            ok = true;
        } else {
            why = "no picture in the file";
        }
    } else {
        why = e.message && *e.message ? e.message : "damaged HEIF";
    }
    if (img)
        api.heif_image_release(img);
    if (thumb)
        api.heif_image_handle_release(thumb);
    if (primary)
        api.heif_image_handle_release(primary);
    api.heif_context_free(ctx);
    return ok;
}

}  // namespace viewer
