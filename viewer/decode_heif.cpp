// HEIC, HEIF and AVIF through libheif: the primary picture, turned as its
// file says (libheif applies its turns and mirrors; the EXIF orientation of
// such a file is not the picture's, and is left alone), or a thumbnail of it
// when that is already big enough; what the camera recorded from its EXIF.
// The pictures are decoded by the decoders of heif_codecs.h, tuned for the
// size the drawing needs.
#include "viewer/heif_codecs.h"
#include "viewer/image.h"
#include "viewer/lazy.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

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
    HEIF_FN(heif_image_get_height) HEIF_FN(heif_image_release)                                   \
    HEIF_FN(heif_image_handle_get_list_of_metadata_block_IDs) HEIF_FN(heif_image_handle_get_metadata_size) \
    HEIF_FN(heif_image_handle_get_metadata)                                                      \
    HEIF_FN(heif_context_set_max_decoding_threads) HEIF_FN(heif_image_get_colorspace)              \
    HEIF_FN(heif_image_get_bits_per_pixel_range) HEIF_FN(heif_image_has_channel)                   \
    HEIF_FN(heif_image_handle_get_nclx_color_profile) HEIF_FN(heif_nclx_color_profile_free)        \
    HEIF_FN(heif_image_handle_get_luma_bits_per_pixel)                                           \
    HEIF_FN(heif_register_decoder_plugin) HEIF_FN(heif_image_create) HEIF_FN(heif_image_add_plane) \
    HEIF_FN(heif_image_get_plane) HEIF_FN(heif_image_set_nclx_color_profile)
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
        if (a.ok)
            register_heif_codecs({a.heif_image_create, a.heif_image_add_plane, a.heif_image_get_plane,
                                  a.heif_image_release, a.heif_image_set_nclx_color_profile},
                                 a.heif_register_decoder_plugin);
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

// A grid of more tiles than this is refused: a photo of 48 megapixels has
// 192, and the bytes allowed hold no picture of more than about 300.
constexpr std::uint64_t max_tiles = 400;

// What the camera recorded, from the picture's first EXIF block: its data
// begins with the offset of the TIFF header within the rest.
shot exif_shot(heif_image_handle *h)
{
    const heif_api &api = heif();
    heif_item_id id;
    if (api.heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) != 1)
        return {};
    std::size_t n = api.heif_image_handle_get_metadata_size(h, id);
    if (n < 4 || n > max_bytes)
        return {};
    std::vector<unsigned char> data(n);
    if (api.heif_image_handle_get_metadata(h, id, data.data()).code != heif_error_Ok)
        return {};
    std::size_t at = (std::size_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]) + 4;
    // The offset points at the TIFF header; the "Exif\0\0" before it, if any, goes along.
    if (at >= 10 && at <= n && std::memcmp(&data[at - 6], "Exif\0\0", 6) == 0)
        at -= 6;
    return at < n ? read_exif(&data[at], n - at).shot : shot{};
}

// The tiles the primary picture of a HEIF file is a grid of, as its boxes
// say (0 for a picture that is no grid): each costs libheif a decoder of
// its own, whatever its size, and one tile may stand for all of them.
std::uint64_t grid_tiles(const unsigned char *p, std::size_t n)
{
    auto get = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | p[at + i];
        return v;
    };
    // Calls each(type, payload start, end) for the boxes of [from, to).
    auto boxes = [&](std::size_t from, std::size_t to, auto each) {
        while (from + 8 <= to) {
            std::uint64_t size = get(from, 4);
            if (size < 8 || size > to - from)
                return;
            each(std::string_view(reinterpret_cast<const char *>(p + from + 4), 4), from + 8, from + size);
            from += size;
        }
    };
    std::uint64_t primary = 0, tiles = 0;
    bool grid = false;
    boxes(0, n, [&](std::string_view type, std::size_t at, std::size_t end) {
        if (type != "meta")
            return;
        boxes(at + 4, end, [&](std::string_view t, std::size_t a, std::size_t e) {
            if (t == "pitm" && a + (p[a] == 0 ? 6 : 8) <= e)
                primary = p[a] == 0 ? get(a + 4, 2) : get(a + 4, 4);
        });
        boxes(at + 4, end, [&](std::string_view t, std::size_t a, std::size_t e) {
            if (t == "iinf" && a + 4 <= e)
                boxes(a + (p[a] == 0 ? 6 : 8), e, [&](std::string_view i, std::size_t b, std::size_t f) {
                    if (i == "infe" && p[b] >= 2 && b + 12 <= f) {
                        int id_bytes = p[b] == 2 ? 2 : 4;
                        if (b + 4 + id_bytes + 6 <= f && get(b + 4, id_bytes) == primary &&
                            std::memcmp(p + b + 4 + id_bytes + 2, "grid", 4) == 0)
                            grid = true;
                    }
                });
            if (t == "iref" && a + 4 <= e) {
                int id_bytes = p[a] == 0 ? 2 : 4;
                boxes(a + 4, e, [&](std::string_view r, std::size_t b, std::size_t f) {
                    if (r == "dimg" && b + id_bytes + 2 <= f && get(b, id_bytes) == primary)
                        tiles += get(b + id_bytes, 2);
                });
            }
        });
    });
    return grid ? tiles : 0;
}

// Threads for one picture: a single picture's decoder and the tiles of a
// grid decoded side by side.
int decoding_threads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Tunes the decoders for the picture of handle h when need pixels are drawn
// of it, and libheif's tiles.
void tune(heif_context *ctx, heif_image_handle *h, dims need)
{
    const heif_api &api = heif();
    int w = api.heif_image_handle_get_width(h), ht = api.heif_image_handle_get_height(h);
    heif_tuning t;
    t.threads = decoding_threads();
    // Averaged 3 x 3 pixels into one or more (the shrinker's whole factor),
    // phone photos decoded without the filters came out less than one level
    // in 255 (root mean square) from those decoded with them.
    t.filters = std::min(w / std::max(need.width, 1), ht / std::max(need.height, 1)) < 3;
    // The profile is handed over even with an error (values it does not
    // know): freed either way.
    heif_color_profile_nclx *nclx = nullptr;
    bool known = api.heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok;
    if (nclx && known) {
        t.matrix = nclx->matrix_coefficients;
        t.full_range = nclx->full_range_flag != 0;
    }
    if (nclx)
        api.heif_nclx_color_profile_free(nclx);
    // A frame no more than twice the picture: room for coding's padding and
    // a crop, none for a frame the file's sizes do not declare.
    t.most_pixels = unsigned(std::min(2.0 * w * ht + (1 << 20), double(UINT_MAX)));
    tune_heif_codecs(t);
    api.heif_context_set_max_decoding_threads(ctx, t.threads);
}

// Hands the rows of the decoded picture to a shrinker to the pixels r needs,
// and finishes it into out: the R, G and B planes (or Y alone, grey) and
// alpha when there is one, each of 8 bits a sample or more.
bool shrink_planes(const heif_image *img, const request &r, image &out)
{
    const heif_api &api = heif();
    heif_colorspace cs = api.heif_image_get_colorspace(img);
    if (cs != heif_colorspace_RGB && cs != heif_colorspace_monochrome)
        return false;
    const heif_channel rgb[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha},
                       grey[] = {heif_channel_Y, heif_channel_Y, heif_channel_Y, heif_channel_Alpha};
    const heif_channel *ch = cs == heif_colorspace_RGB ? rgb : grey;
    bool alpha = api.heif_image_has_channel(img, heif_channel_Alpha);
    int w = api.heif_image_get_width(img, ch[0]), h = api.heif_image_get_height(img, ch[0]);
    if (w <= 0 || h <= 0)
        return false;
    const std::uint8_t *p[4] = {};
    int stride[4] = {}, shift[4] = {};
    for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        p[c] = api.heif_image_get_plane_readonly(img, ch[c], &stride[c]);
        int bits = api.heif_image_get_bits_per_pixel_range(img, ch[c]);
        if (!p[c] || bits < 8 || bits > 16 || api.heif_image_get_width(img, ch[c]) < w ||
            api.heif_image_get_height(img, ch[c]) < h)
            return false;
        shift[c] = bits - 8;
    }
    dims size = shrink_size(w, h, pixels_needed(r, w, h));
    shrinker s(w, h, size.width, size.height);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *rows[4] = {};
        for (int c = 0; c < (alpha ? 4 : 3); ++c)
            rows[c] = p[c] + std::size_t(y) * stride[c];
        rgba_row(rows, shift, w, row.data());
        s.add_row(y, reinterpret_cast<const std::uint8_t *>(row.data()));
    }
    s.finish(out);
    return true;
}

}  // namespace

bool decode_heif(const source &src, const request &r, image &out, std::string &why)
{
    if (!src.bytes || src.size == 0) {
        why = "nothing read";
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
    bool ok = false, refused = false;
    heif_error e = api.heif_context_read_from_memory_without_copy(ctx, src.bytes, src.size, nullptr);
    if (e.code == heif_error_Ok)
        e = api.heif_context_get_primary_image_handle(ctx, &primary);
    if (e.code == heif_error_Ok) {
        int w = api.heif_image_handle_get_width(primary), h = api.heif_image_handle_get_height(primary);
        out.full_width = w;
        out.full_height = h;
        out.shot = exif_shot(primary);
        thumb = pick(primary, pixels_needed(r, w, h));
        heif_image_handle *chosen = thumb ? thumb : primary;
        // libheif holds the whole picture twice: as the decoder made it (at
        // most three samples a pixel) and as R, G, B and alpha planes; a
        // sample takes two bytes above 8 bits.
        std::uint64_t cw = std::uint64_t(std::max(api.heif_image_handle_get_width(chosen), 0));
        std::uint64_t ch = std::uint64_t(std::max(api.heif_image_handle_get_height(chosen), 0));
        std::uint64_t sample = api.heif_image_handle_get_luma_bits_per_pixel(chosen) > 8 ? 2 : 1;
        refused = !within_budget(cw, ch, src.size + cw * ch * 7 * sample + cw * 4, why);
        if (std::uint64_t tiles = thumb ? 0 : grid_tiles(src.bytes, src.size); !refused && tiles > max_tiles) {
            why = "too large: " + std::to_string(tiles) + " tiles";
            refused = true;
        }
        if (!refused) {
            tune(ctx, chosen, pixels_needed(r, w, h));
            // In the colours the decoder gives: RGB planes, here turned into
            // RGBA rows only as the shrinker takes them.
            e = api.heif_decode_image(chosen, &img, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
        }
    }
    if (refused) {
        // why says so
    } else if (e.code == heif_error_Ok && img) {
        ok = shrink_planes(img, r, out);
        if (!ok)
            why = "no picture in the file";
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
