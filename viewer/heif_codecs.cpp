// The HEVC and AV1 decoders handed to libheif, and the turning of YCbCr into
// RGB they share. libde265 and dav1d are the libraries libheif decodes with
// itself: loaded with it, they cost nothing more to load here.
#include "viewer/heif_codecs.h"
#include "viewer/lazy.h"

#include <libde265/de265.h>
#include <dav1d/dav1d.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

namespace viewer {

namespace {

// Filled once by register_heif_codecs before either plugin is registered, so hand_over calls
// create, add_plane, get_plane and release untested; set_nclx alone may be null.
heif_image_fns img;
// Thread count, filters and size limit are read when a decoder is made, the matrix and range when
// its picture is handed over.
heif_tuning tuning;
// A decoder made on a different thread gets one thread, whatever tuning.threads says; the rest of
// tuning holds for it all the same.
std::thread::id tuner;  // the thread that set tuning

// The threads a decoder made now may use.
int threads_here() { return std::this_thread::get_id() == tuner ? std::max(tuning.threads, 1) : 1; }

const heif_error ok = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

// The error keeps the pointer, not a copy, so why must outlive it: the callers here pass string
// literals.
heif_error failed(const char *why) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why}; }

// YCbCr to RGB in 1/65536: with u = Cb - half, v = Cr - half and
// l = (Y - offset) * y, R = l + r_v v, G = l - g_u u - g_v v, B = l + b_u u;
// c scales u and v alone (identity and YCgCo).
struct coefficients {
    // 64 bits wide for both instantiations of convert, which narrows them to its own A. At 8 bits
    // in limited range y is 255 / 219 * 65536, or 76309.
    std::int64_t y, c, r_v, g_u, g_v, b_u;
    // Black in Y and zero in Cb and Cr, in samples of the picture's depth: 16 and 128 at 8 bits,
    // 64 and 512 at 10 bits in limited range.
    int offset, half;
};

// The coefficients for a matrix, as H.273 numbers them. Identity (0) and
// YCgCo (8) are written out where they are used; the unknown ones are
// taken as BT.601, as libheif takes them.
bool coefficients_for(int matrix, bool full_range, int bits, coefficients &k)
{
    // BT.601, kept by each number the switch doesn't name, 2 (unspecified) among them. 0 and 8
    // keep it too, but convert then uses only y and c.
    double kr = 0.299, kb = 0.114;
    switch (matrix) {
    case 1: kr = 0.2126, kb = 0.0722; break;
    case 4: kr = 0.30, kb = 0.11; break;
    case 7: kr = 0.212, kb = 0.087; break;
    case 9:
    case 10: kr = 0.2627, kb = 0.0593; break;
    // These derive the matrix from the stream's primaries, which aren't passed in. False makes
    // hand_over give libheif the planes unconverted.
    case 12:
    case 13: return false;
    default: break;
    }
    // top is the highest sample and unit the width of an 8-bit step at this depth. At 10 bits they
    // are 1023 and 4, so limited luma spans 219 * 4 = 876 steps and is stretched by 1023 / 876.
    double top = double((1 << bits) - 1), unit = double(1 << (bits - 8));
    double ys = full_range ? 1 : top / (219 * unit), cs = full_range ? 1 : top / (224 * unit);
    double kg = 1 - kr - kb;
    // Adding a half rounds only positive values rightly. All of these are positive; convert does
    // the subtracting for green.
    auto fixed = [](double v) { return std::int64_t(v * 65536 + 0.5); };
    k.y = fixed(ys);
    k.c = fixed(cs);
    // Cr is (R - Y) / (2 (1 - kr)), so R gets it back times that: 1.402 for BT.601, or 91881 in
    // full range. Blue goes the same way with kb.
    k.r_v = fixed(2 * (1 - kr) * cs);
    k.b_u = fixed(2 * (1 - kb) * cs);
    // Green is what remains of Y = kr R + kg G + kb B once R and B are put in, hence the division
    // by kg. For BT.601 in full range this is 0.3441, or 22553.
    k.g_u = fixed(2 * (1 - kb) * kb / kg * cs);
    k.g_v = fixed(2 * (1 - kr) * kr / kg * cs);
    k.offset = full_range ? 0 : 16 << (bits - 8);
    k.half = 1 << (bits - 1);
    return true;
}

// Strides count bytes, so the row is found before the cast to T. y counts the plane's own rows,
// which for 4:2:0 chroma are half the picture's.
template <class T>
const T *row_of(const ycbcr &in, int p, int y)
{
    return reinterpret_cast<const T *>(in.plane[p] + in.stride[p] * y);
}

// One row: R, G and B from the luma and the chroma's parts, each its own
// array, so that the compiler does many samples at once.
template <class T, class A>
void luma_row(const T *__restrict l, const A *__restrict pr, const A *__restrict pg, const A *__restrict pb,
              T *__restrict r, T *__restrict g, T *__restrict b, int w, A offset, A kr, A kg, A kb, A top)
{
    // The chroma parts already hold the half that rounds, so a plain shift is enough. With
    // full-range BT.601, Y = 100 and Cr = 228 give R = (6553600 + 9188100 + 32768) >> 16 = 240.
    // Out-of-range colours are common in YCbCr, so both ends are clamped.
    for (int x = 0; x < w; ++x) {
        // Goes negative for Y under the black level, which is why A is signed.
        A lum = A(l[x]) - offset;
        r[x] = T(std::min(std::max((lum * kr + pr[x]) >> 16, A(0)), top));
        g[x] = T(std::min(std::max((lum * kg + pg[x]) >> 16, A(0)), top));
        b[x] = T(std::min(std::max((lum * kb + pb[x]) >> 16, A(0)), top));
    }
}

// Row by row, the chroma's part of R, G and B worked out once for the rows
// that share it, at the chroma's width, then spread to the picture's. A is
// wide enough for the products at T's depth.
template <class T, class A>
void convert(const ycbcr &in, const coefficients &k, std::uint8_t *const rgb[3], const std::ptrdiff_t stride[3])
{
    const int w = in.width, sx = in.chroma == heif_chroma_444 ? 0 : 1, sy = in.chroma == heif_chroma_420 ? 1 : 0;
    // Rounded up, since an odd last column has a chroma sample of its own: 5 pixels across have 3.
    const int cw = (w + sx) >> sx;
    const A top = (A(1) << in.bits) - 1, round = A(1) << 15, half = k.half, offset = k.offset;
    // With a 32-bit A the largest sum is at 12 bits in limited range: about 314 million from Y and
    // 289 million from Cb for BT.2020 blue, well under 2^31. At 16 bits the luma product alone
    // would pass it.
    const A ky = A(k.y), kc = A(k.c), r_v = A(k.r_v), g_u = A(k.g_u), g_v = A(k.g_v), b_u = A(k.b_u);
    const bool identity = in.matrix == 0, ycgco = in.matrix == 8;
    std::vector<A> part[3], spread[3];
    // spread stays empty for 4:4:4, where wide points straight at part and no copy is made.
    for (int c = 0; c < 3; ++c) {
        part[c].resize(std::size_t(cw));
        spread[c].resize(sx ? std::size_t(w) : 0);
    }
    A *pr = part[0].data(), *pg = part[1].data(), *pb = part[2].data();
    const A *wide[3] = {pr, pg, pb};
    if (sx)
        for (int c = 0; c < 3; ++c)
            wide[c] = spread[c].data();
    for (int y = 0; y < in.height; ++y) {
        // With 4:2:0 only even rows work out the chroma, and the odd row below finds it still in
        // the arrays; so rows must go in order from 0. Otherwise sy is 0 and every row does it.
        if ((y & sy) == 0) {
            const T *u = row_of<T>(in, 1, y >> sy), *v = row_of<T>(in, 2, y >> sy);
            // R and B are complete here, so luma_row is later given 0 as their luma factor. The
            // green part is the rounding half alone.
            if (identity) {  // G in Y, B in Cb, R in Cr, each scaled as Y
                for (int x = 0; x < cw; ++x) {
                    pr[x] = (A(v[x]) - offset) * ky + round;
                    pg[x] = round;
                    pb[x] = (A(u[x]) - offset) * ky + round;
                }
            } else if (ycgco) {  // Cg in Cb, Co in Cr
                // R = Y - Cg + Co, G = Y + Cg, B = Y - Cg - Co.
                for (int x = 0; x < cw; ++x) {
                    A cu = A(u[x]) - half, cv = A(v[x]) - half;
                    pr[x] = (cv - cu) * kc + round;
                    pg[x] = cu * kc + round;
                    pb[x] = round - (cu + cv) * kc;
                }
            } else {
                // g_u and g_v are stored positive, so green subtracts them.
                for (int x = 0; x < cw; ++x) {
                    A cu = A(u[x]) - half, cv = A(v[x]) - half;
                    pr[x] = cv * r_v + round;
                    pg[x] = round - cu * g_u - cv * g_v;
                    pb[x] = cu * b_u + round;
                }
            }
            for (int c = 0; c < 3 && sx; ++c) {
                A *to = spread[c].data();
                const A *from = part[c].data();
                // Each chroma sample serves two pixels, without interpolation. The loop writes in
                // pairs and must stop short of an odd last pixel: at width 5 it fills 0 to 3, and
                // pixel 4 is then taken from sample 2.
                for (int x = 0; x + 1 < w; x += 2)
                    to[x] = to[x + 1] = from[x >> 1];
                if (w & 1)
                    to[w - 1] = from[w >> 1];
            }
        }
        // Identity: Y is G alone.
        const A kr = identity ? 0 : ky, kb = kr;
        luma_row<T, A>(row_of<T>(in, 0, y), wide[0], wide[1], wide[2], reinterpret_cast<T *>(rgb[0] + stride[0] * y),
                       reinterpret_cast<T *>(rgb[1] + stride[1] * y), reinterpret_cast<T *>(rgb[2] + stride[2] * y), w,
                       offset, kr, ky, kb, top);
    }
}

// A new picture for libheif: RGB when the planes turn into it here, else the
// planes as they are (with the stream's colours), for libheif to turn.
// planes: Y, Cb, Cr, or Y alone for monochrome.
struct stream_colours {
    // 2 is "unspecified" in H.273, and coefficients_for takes it as BT.601.
    int primaries = 2, transfer = 2, matrix = 2;
    bool full_range = true;
};

// The samples are copied or converted before this returns, so the caller can release the decoder's
// picture at once. On success *out is the caller's; on failure it is null and nothing is left to
// release. in comes by value because its matrix and range are set here.
heif_error hand_over(ycbcr in, bool monochrome, const stream_colours &c, heif_image **out)
{
    *out = nullptr;
    // coefficients_for shifts by bits - 8, and samples are at most two bytes wide, so other depths
    // must stop here.
    if (in.width <= 0 || in.height <= 0 || in.bits < 8 || in.bits > 16)
        return failed("no picture decoded");
    // A matrix of 0 or more in tuning overrides the stream's, and the range goes with it: the two
    // are never mixed from both sources.
    in.matrix = tuning.matrix >= 0 ? tuning.matrix : c.matrix;
    in.full_range = tuning.matrix >= 0 ? tuning.full_range : c.full_range;
    coefficients k;
    // Asks only whether the matrix can be turned here; ycbcr_to_rgb works out its own
    // coefficients. For monochrome k stays unset and unread.
    bool rgb = !monochrome && coefficients_for(in.matrix, in.full_range, in.bits, k);
    heif_error e = img.create(in.width, in.height,
                              rgb ? heif_colorspace_RGB
                                  : monochrome ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                              rgb ? heif_chroma_444 : monochrome ? heif_chroma_monochrome : in.chroma, out);
    if (e.code != heif_error_Ok)
        return e;
    const heif_channel channels[2][3] = {{heif_channel_R, heif_channel_G, heif_channel_B},
                                         {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}};
    std::uint8_t *planes[3] = {};
    std::ptrdiff_t strides[3] = {};
    const int n = monochrome ? 1 : 3;
    const int sx = in.chroma == heif_chroma_444 ? 0 : 1, sy = in.chroma == heif_chroma_420 ? 1 : 0;
    for (int p = 0; p < n; ++p) {
        // RGB planes all have the picture's size; chroma passed on as it is keeps its smaller
        // size, rounded up.
        int w = rgb || p == 0 ? in.width : (in.width + sx) >> sx, h = rgb || p == 0 ? in.height : (in.height + sy) >> sy;
        heif_channel ch = channels[rgb ? 0 : 1][p];
        e = img.add_plane(*out, ch, w, h, in.bits);
        int stride = 0;
        planes[p] = e.code == heif_error_Ok ? img.get_plane(*out, ch, &stride) : nullptr;
        strides[p] = stride;
        // Covers both a plane that couldn't be added and one with no memory to point to. In the
        // second case e still says Ok, so an error is made for it.
        if (!planes[p]) {
            img.release(*out);
            *out = nullptr;
            return e.code != heif_error_Ok ? e : failed("out of memory");
        }
        if (!rgb) {
            // Samples above 8 bits take two bytes. Rows are copied one at a time because the two
            // strides may differ, and only the bytes of real samples are taken.
            std::size_t bytes = std::size_t(w) * (in.bits > 8 ? 2 : 1);
            for (int y = 0; y < h; ++y)
                std::memcpy(planes[p] + strides[p] * y, in.plane[p] + in.stride[p] * y, bytes);
        }
    }
    if (rgb)
        ycbcr_to_rgb(in, planes, strides);
    else if (!monochrome && img.set_nclx) {
        // Planes left in YCbCr need their matrix and range named for libheif to turn them. The
        // matrix is the one settled above, maybe tuning's, while primaries and transfer are the
        // stream's.
        heif_color_profile_nclx nclx{};
        nclx.version = 1;
        nclx.color_primaries = heif_color_primaries(c.primaries);
        nclx.transfer_characteristics = heif_transfer_characteristics(c.transfer);
        nclx.matrix_coefficients = heif_matrix_coefficients(in.matrix);
        nclx.full_range_flag = in.full_range;
        img.set_nclx(*out, &nclx);
    }
    return ok;
}

// --- HEVC, by libde265

struct de265_api {
// The list is expanded twice: here each name becomes a null pointer of the type its header
// declares, and in register_heif_codecs a bind of the same name. A function added to the list gets
// both.
#define DE265_FN(name) decltype(&::name) name = nullptr;
#define DE265_FNS                                                                                  \
    DE265_FN(de265_init) DE265_FN(de265_free) DE265_FN(de265_new_decoder)                          \
    DE265_FN(de265_free_decoder) DE265_FN(de265_start_worker_threads)                              \
    DE265_FN(de265_set_parameter_bool) DE265_FN(de265_push_NAL) DE265_FN(de265_flush_data)         \
    DE265_FN(de265_decode) DE265_FN(de265_get_next_picture) DE265_FN(de265_release_next_picture)   \
    DE265_FN(de265_get_chroma_format) DE265_FN(de265_get_image_width)                              \
    DE265_FN(de265_get_image_height) DE265_FN(de265_get_bits_per_pixel)                            \
    DE265_FN(de265_get_image_plane) DE265_FN(de265_get_image_full_range_flag)                      \
    DE265_FN(de265_get_image_colour_primaries) DE265_FN(de265_get_image_transfer_characteristics)  \
    DE265_FN(de265_get_image_matrix_coefficients)
    DE265_FNS
#undef DE265_FN
    bool ok = false;
} de;

heif_error hevc_new(void **out)
{
    de265_decoder_context *ctx = de.de265_new_decoder();
    if (!ctx)
        return failed("out of memory");
    // Without worker threads libde265 decodes in the calling thread.
    if (int n = threads_here(); n > 1)
        de.de265_start_worker_threads(ctx, n);
    // The parameters switch filters off, hence the negation.
    de.de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, !tuning.filters);
    de.de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_DISABLE_SAO, !tuning.filters);
    *out = ctx;
    return ok;
}

void hevc_free(void *d) { de.de265_free_decoder(static_cast<de265_decoder_context *>(d)); }

// libheif hands over the NAL units each after its size in 4 bytes.
heif_error hevc_push(void *d, const void *data, std::size_t size)
{
    auto *ctx = static_cast<de265_decoder_context *>(d);
    const auto *p = static_cast<const std::uint8_t *>(data);
    // at never passes size, so size - at can't wrap round.
    for (std::size_t at = 0; at < size;) {
        if (size - at < 4)
            return failed("truncated NAL unit");
        // Big-endian: 00 00 01 2C is 300 bytes.
        std::size_t n = std::size_t(p[at]) << 24 | std::size_t(p[at + 1]) << 16 | std::size_t(p[at + 2]) << 8 | p[at + 3];
        at += 4;
        // Compared with what is left, not as at + n > size, where the sum could overflow.
        if (n > size - at)
            return failed("truncated NAL unit");
        if (de.de265_push_NAL(ctx, p + at, int(n), 0, nullptr) != DE265_OK)
            return failed("out of memory");
        at += n;
    }
    return ok;
}

// Flushing tells libde265 that no more data comes, so it gives out pictures it would hold back.
// Decoding then goes on until one is handed over, nothing more is to be done, or an error comes.
// If hand_over fails *out stays null, so a later picture is still tried, and e keeps the last
// failure.
heif_error hevc_decode(void *d, heif_image **out)
{
    auto *ctx = static_cast<de265_decoder_context *>(d);
    *out = nullptr;
    de.de265_flush_data(ctx);
    heif_error e = failed("no picture decoded");
    int more = 1;
    while (more && !*out) {
        more = 0;
        if (de.de265_decode(ctx, &more) != DE265_OK)
            break;
        const de265_image *pic = de.de265_get_next_picture(ctx);
        // No picture is ready yet; the loop goes on only if libde265 set more.
        if (!pic)
            continue;
        ycbcr in;
        in.width = de.de265_get_image_width(pic, 0);
        in.height = de.de265_get_image_height(pic, 0);
        in.bits = de.de265_get_bits_per_pixel(pic, 0);
        de265_chroma f = de.de265_get_chroma_format(pic);
        // Monochrome falls to 4:4:4 here, which hand_over ignores when mono is set.
        in.chroma = f == de265_chroma_420 ? heif_chroma_420 : f == de265_chroma_422 ? heif_chroma_422 : heif_chroma_444;
        bool mono = f == de265_chroma_mono;
        // HEVC allows luma and chroma of different depths, but ycbcr has one for all planes, so
        // such a picture is refused.
        bool same = true;
        for (int p = 0; p < (mono ? 1 : 3); ++p) {
            int stride = 0;
            in.plane[p] = de.de265_get_image_plane(pic, p, &stride);
            in.stride[p] = stride;
            same = same && in.plane[p] && de.de265_get_bits_per_pixel(pic, p) == in.bits;
        }
        stream_colours c;
        c.primaries = de.de265_get_image_colour_primaries(pic);
        c.transfer = de.de265_get_image_transfer_characteristics(pic);
        c.matrix = de.de265_get_image_matrix_coefficients(pic);
        c.full_range = de.de265_get_image_full_range_flag(pic) != 0;
        e = same ? hand_over(in, mono, c, out) : failed("planes of different depths");
        // pic and its planes belong to libde265 and are valid only until here, so this must follow
        // hand_over.
        de.de265_release_next_picture(ctx);
    }
    return e;
}

const char *hevc_name() { return "libde265, for the drawing"; }
void hevc_init() { de.de265_init(); }
void hevc_deinit() { de.de265_free(); }
// Above libheif's own decoders (100 to 150).
int hevc_supports(heif_compression_format f) { return f == heif_compression_HEVC ? 200 : 0; }

// Version 1 of the plugin interface ends with decode_image, so the two members after it are null.
// libheif keeps the pointer it is given, so the table must last as long as the program.
const heif_decoder_plugin hevc_plugin = {
    1, hevc_name, hevc_init, hevc_deinit, hevc_supports, hevc_new, hevc_free, hevc_push, hevc_decode,
    nullptr, nullptr,
};

// --- AV1, by dav1d

struct dav1d_api {
#define DAV1D_FN(name) decltype(&::name) name = nullptr;
#define DAV1D_FNS                                                                                  \
    DAV1D_FN(dav1d_default_settings) DAV1D_FN(dav1d_open) DAV1D_FN(dav1d_close)                    \
    DAV1D_FN(dav1d_data_create) DAV1D_FN(dav1d_data_unref) DAV1D_FN(dav1d_send_data)               \
    DAV1D_FN(dav1d_get_picture) DAV1D_FN(dav1d_picture_unref)
    DAV1D_FNS
#undef DAV1D_FN
    bool ok = false;
} av;

// Holds the one picture's data between av1_push and av1_decode. A data.sz other than 0 means there
// are bytes dav1d hasn't taken yet.
struct av1_decoder {
    Dav1dContext *ctx = nullptr;
    Dav1dData data{};
};

heif_error av1_new(void **out)
{
    auto *d = new (std::nothrow) av1_decoder;
    if (!d)
        return failed("out of memory");
    Dav1dSettings s;
    av.dav1d_default_settings(&s);
    s.n_threads = threads_here();
    s.max_frame_delay = 1;  // one picture: no frames in flight
    // Of a picture with spatial layers, only the highest is put out.
    s.all_layers = 0;
    // In pixels; dav1d refuses larger frames, and 0 sets no limit.
    s.frame_size_limit = tuning.most_pixels;
    if (!tuning.filters) {
        s.inloop_filters = DAV1D_INLOOPFILTER_NONE;
        s.apply_grain = 0;
    }
    if (av.dav1d_open(&d->ctx, &s) != 0) {
        delete d;
        return failed("cannot start dav1d");
    }
    *out = d;
    return ok;
}

void av1_free(void *p)
{
    auto *d = static_cast<av1_decoder *>(p);
    // Bytes remain when decoding failed early or was never asked for; once dav1d has taken them
    // all sz is 0 and there is nothing to drop.
    if (d->data.sz)
        av.dav1d_data_unref(&d->data);
    av.dav1d_close(&d->ctx);
    delete d;
}

heif_error av1_push(void *p, const void *data, std::size_t size)
{
    auto *d = static_cast<av1_decoder *>(p);
    if (d->data.sz)
        return failed("more than one picture");
    if (!size)
        return failed("damaged AV1 data");
    // dav1d allocates the buffer and counts its references; the bytes are copied in, so the
    // caller's may go once this returns.
    std::uint8_t *to = av.dav1d_data_create(&d->data, size);
    if (!to)
        return failed("out of memory");
    std::memcpy(to, data, size);
    return ok;
}

heif_error av1_decode(void *p, heif_image **out)
{
    auto *d = static_cast<av1_decoder *>(p);
    *out = nullptr;
    Dav1dPicture pic{};
    // The data goes in as far as dav1d takes it; then it is drained.
    for (bool drained = false;;) {
        // Sending lowers data.sz by what was taken. EAGAIN here means only that a picture must be
        // fetched first, so it isn't a failure.
        int r = d->data.sz ? av.dav1d_send_data(d->ctx, &d->data) : 0;
        if (r < 0 && r != DAV1D_ERR(EAGAIN))
            return failed("damaged AV1 data");
        r = av.dav1d_get_picture(d->ctx, &pic);
        if (r == 0)
            break;
        // EAGAIN from get_picture asks for more data. Once all of it is in, one more call makes
        // dav1d drain what it holds; a second EAGAIN after that means there is no picture.
        if (r != DAV1D_ERR(EAGAIN) || drained)
            return failed("no picture decoded");
        drained = d->data.sz == 0;
    }
    ycbcr in;
    in.width = pic.p.w;
    in.height = pic.p.h;
    in.bits = pic.p.bpc;
    bool mono = pic.p.layout == DAV1D_PIXEL_LAYOUT_I400;
    in.chroma = pic.p.layout == DAV1D_PIXEL_LAYOUT_I420   ? heif_chroma_420
                : pic.p.layout == DAV1D_PIXEL_LAYOUT_I422 ? heif_chroma_422
                                                          : heif_chroma_444;
    for (int i = 0; i < (mono ? 1 : 3); ++i) {
        in.plane[i] = static_cast<const std::uint8_t *>(pic.data[i]);
        // dav1d keeps two strides, one for luma and one shared by both chroma planes.
        in.stride[i] = pic.stride[i > 0];
    }
    stream_colours c;
    // The sequence header is held through pic, so it is read before the unref below.
    c.primaries = pic.seq_hdr->pri;
    c.transfer = pic.seq_hdr->trc;
    c.matrix = pic.seq_hdr->mtrx;
    c.full_range = pic.seq_hdr->color_range != 0;
    heif_error e = hand_over(in, mono, c, out);
    av.dav1d_picture_unref(&pic);
    return e;
}

const char *av1_name() { return "dav1d, for the drawing"; }
int av1_supports(heif_compression_format f) { return f == heif_compression_AV1 ? 200 : 0; }

// dav1d has no library-wide start or stop, so those two are null.
const heif_decoder_plugin av1_plugin = {
    1, av1_name, nullptr, nullptr, av1_supports, av1_new, av1_free, av1_push, av1_decode, nullptr, nullptr,
};

}  // namespace

// Planes hold one byte a sample at 8 bits and two above, in and out alike. False, with rgb
// untouched, means a depth outside 8 to 16 or a matrix that needs the primaries.
bool ycbcr_to_rgb(const ycbcr &in, std::uint8_t *const rgb[3], const std::ptrdiff_t stride[3])
{
    coefficients k;
    if (in.bits < 8 || in.bits > 16 || !coefficients_for(in.matrix, in.full_range, in.bits, k))
        return false;
    // Up to 12 bits the products fit in 32 bits.
    if (in.bits > 12)
        convert<std::uint16_t, std::int64_t>(in, k, rgb, stride);
    else if (in.bits > 8)
        convert<std::uint16_t, std::int32_t>(in, k, rgb, stride);
    else
        convert<std::uint8_t, std::int32_t>(in, k, rgb, stride);
    return true;
}

namespace {

// The places of R, G, B and A in a pixel's word.
constexpr bool little = std::endian::native == std::endian::little;
// Chosen so that the word's bytes lie in memory as R, G, B, A on either byte order. For 1, 2, 3, 4
// the word is 0x04030201 on a little-endian machine and 0x01020304 on a big-endian one.
constexpr int at_r = little ? 0 : 24, at_g = little ? 8 : 16, at_b = little ? 16 : 8, at_a = little ? 24 : 0;

std::uint32_t pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r << at_r | g << at_g | b << at_b | a << at_a;
}

void interleave(const std::uint8_t *__restrict r, const std::uint8_t *__restrict g, const std::uint8_t *__restrict b,
                const std::uint8_t *__restrict a, int w, std::uint32_t *__restrict to)
{
    for (int x = 0; x < w; ++x)
        to[x] = pixel(r[x], g[x], b[x], a[x]);
}

// Apart from interleave so that neither loop tests for alpha at each pixel.
void interleave_opaque(const std::uint8_t *__restrict r, const std::uint8_t *__restrict g,
                       const std::uint8_t *__restrict b, int w, std::uint32_t *__restrict to)
{
    for (int x = 0; x < w; ++x)
        to[x] = pixel(r[x], g[x], b[x], 255);
}

}  // namespace

// A shift of 0 means samples of one byte; any other means two-byte samples brought down to 8 bits
// by it, 2 for 10 bits. planes[3] may be null, for an opaque picture, and shift[3] then doesn't
// matter. The common 8-bit cases take the plain loops.
void rgba_row(const std::uint8_t *const planes[4], const int shift[4], int w, std::uint32_t *rgba)
{
    bool narrow = shift[0] == 0 && shift[1] == 0 && shift[2] == 0 && (!planes[3] || shift[3] == 0);
    if (narrow && planes[3]) {
        interleave(planes[0], planes[1], planes[2], planes[3], w, rgba);
    } else if (narrow) {
        interleave_opaque(planes[0], planes[1], planes[2], w, rgba);
    } else {
        auto sample = [&](int c, int x) -> std::uint32_t {
            if (!planes[c])
                return 255;
            if (shift[c] == 0)
                return planes[c][x];
            std::uint16_t v;
            // Copied rather than read through a cast, so the plane needs no alignment.
            std::memcpy(&v, planes[c] + 2 * std::size_t(x), 2);
            // A sample above its depth's range is held at 255 and can't spill into the next
            // colour's bits: 1100 >> 2 is 275.
            return std::uint32_t(std::min(v >> shift[c], 255));
        };
        for (int x = 0; x < w; ++x)
            rgba[x] = pixel(sample(0, x), sample(1, x), sample(2, x), sample(3, x));
    }
}

bool register_heif_codecs(const heif_image_fns &fns, decltype(&::heif_register_decoder_plugin) reg)
{
    // Runs once, even with several threads calling; later calls return the first answer and ignore
    // their arguments.
    static const bool any = [&] {
        img = fns;
        // set_nclx isn't required: without it hand_over just leaves the colours out.
        if (!reg || !img.create || !img.add_plane || !img.get_plane || !img.release)
            return false;
        const char *why = nullptr;
        if (void *lib = load_library(VIEWER_DE265_SONAME, why)) {
            de.ok = true;
#define DE265_FN(name) bind(lib, #name, de.name, de.ok);
            DE265_FNS
#undef DE265_FN
        }
        if (void *lib = load_library(VIEWER_DAV1D_SONAME, why)) {
            av.ok = true;
#define DAV1D_FN(name) bind(lib, #name, av.name, av.ok);
            DAV1D_FNS
#undef DAV1D_FN
        }
        // Kept in two variables so that AV1 is still registered after HEVC succeeds; a single ||
        // over the calls would skip it. Neither plugin is offered unless its library's functions
        // were bound.
        bool hevc = de.ok && reg(&hevc_plugin).code == heif_error_Ok;
        bool av1 = av.ok && reg(&av1_plugin).code == heif_error_Ok;
        return hevc || av1;
    }();
    return any;
}

// Call it on the thread that will make the decoders, and before they are made: that thread alone
// gets more than one worker, and a decoder keeps the thread count and filters it started with.
void tune_heif_codecs(const heif_tuning &t)
{
    tuning = t;
    tuner = std::this_thread::get_id();
}

}  // namespace viewer
