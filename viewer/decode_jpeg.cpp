// JPEG through libjpeg-turbo, at the smallest DCT scale (1/8, 1/4, 1/2, 1)
// that still gives the pixels the drawing needs, with the EXIF orientation.
#include "viewer/image.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace viewer {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
struct failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    bool cut = false;  // the data ended before the picture did
};

void on_error(j_common_ptr c)
{
    failure *f = reinterpret_cast<failure *>(c->err);
    c->err->format_message(c, f->text);
    std::longjmp(f->jump, 1);
}

// Warnings: the picture is drawn as decoded, the rest grey when the data
// ends early (the file cut short, or its end marker early).
void on_message(j_common_ptr c, int level)
{
    if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER))
        reinterpret_cast<failure *>(c->err)->cut = true;
}

// A file of thousands of progressive scans would keep the decoder busy for
// minutes; no encoder writes more than a few dozen.
constexpr int max_scans = 1000;

void on_progress(j_common_ptr c)
{
    auto *d = reinterpret_cast<j_decompress_ptr>(c);
    const char *stop = d->input_scan_number > max_scans ? "too many scans" : out_of_time() ? too_slow : nullptr;
    if (stop) {
        failure *f = reinterpret_cast<failure *>(c->err);
        std::strcpy(f->text, stop);
        std::longjmp(f->jump, 1);
    }
}

// What the first EXIF block among the saved markers says; an APP1 block may
// hold XMP instead.
exif_data marker_exif(j_decompress_ptr d)
{
    for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return read_exif(m->data, m->data_length);
    return {};
}

// The bytes decoding d at its output size holds, for a drawing of need
// (of the view of a full request r, the picture standing as o says): a
// progressive or multi-scan file keeps every coefficient of the picture
// (128 bytes an 8 x 8 block of each component), then a row and the
// shrinker.
std::uint64_t held(j_decompress_ptr d, const request &r, dims need, int o)
{
    int w = int(d->output_width), h = int(d->output_height);
    std::uint64_t rows = shrink_bytes(std::uint64_t(w), shrink_size(w, h, need));
    if (region view = r.full ? stored_view(r, w, h, o) : region{}; view.width > 0)
        rows = shrink_bytes(std::uint64_t(view.width), {view.width, view.height});
    std::uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(d))
        for (int c = 0; c < d->num_components; ++c) {
            const jpeg_component_info &ci = d->comp_info[c];
            std::uint64_t across = 8 * std::uint64_t(d->max_h_samp_factor), down = 8 * std::uint64_t(d->max_v_samp_factor);
            coefficients += (std::uint64_t(d->image_width) * ci.h_samp_factor + across - 1) / across *
                            ((std::uint64_t(d->image_height) * ci.v_samp_factor + down - 1) / down) * 128;
        }
    return coefficients + std::uint64_t(w) * 4 + rows;
}

}  // namespace

bool decode_jpeg(const source &src, const request &r, image &out, std::string &why)
{
    jpeg_decompress_struct d;
    failure f;
    jpeg_progress_mgr progress{};
    d.err = jpeg_std_error(&f.mgr);
    f.mgr.error_exit = on_error;
    f.mgr.emit_message = on_message;
    // What a jump back to setjmp must find intact lives in work, reached
    // through a pointer that never changes.
    struct {
        std::vector<std::uint8_t> row;
        std::unique_ptr<shrinker> s;
    } work;
    auto *wp = &work;
    image *outp = &out;
    jpeg_create_decompress(&d);
    if (setjmp(f.jump)) {
        why = f.text;
        jpeg_destroy_decompress(&d);
        return false;
    }
    // The decoder's own buffers (the coefficients of a progressive file) are
    // bounded, as the budget asked below reckons them.
    d.mem->max_memory_to_use = long(max_bytes);
    progress.progress_monitor = on_progress;
    d.progress = &progress;
    jpeg_stdio_src(&d, src.file);
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&d, TRUE);
    outp->full_width = int(d.image_width);
    outp->full_height = int(d.image_height);
    {
        // Gone before libjpeg could jump over it.
        exif_data exif = marker_exif(&d);
        outp->orientation = r.orientation ? r.orientation : exif.orientation;
        outp->shot = std::move(exif.shot);
    }

    dims need = stored_need(r, int(d.image_width), int(d.image_height), outp->orientation);
    d.scale_num = 1;
    for (unsigned denom : {8u, 4u, 2u, 1u}) {
        d.scale_denom = denom;
        jpeg_calc_output_dimensions(&d);
        if (int(d.output_width) >= need.width && int(d.output_height) >= need.height)
            break;
    }
    if (!within_budget(d.image_width, d.image_height, held(&d, r, need, outp->orientation), why)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    int w = int(d.output_width), h = int(d.output_height);
    dims size = shrink_size(w, h, need);
    // A view at 100% keeps its part alone: the rows above it are skipped,
    // those below it never read, the columns beside it not transformed.
    int top = 0, bottom = h, left = 0;
    region view = r.full ? stored_view(r, w, h, outp->orientation) : region{};
    if (view.width > 0) {
        // A block more on either side: the colours at a cut's edge are
        // upsampled without their neighbours.
        int margin = d.max_h_samp_factor * DCTSIZE;
        int from = std::max(0, view.x - margin), to = std::min(w, view.x + view.width + margin);
        JDIMENSION x = JDIMENSION(from), cw = JDIMENSION(to - from);
        jpeg_crop_scanline(&d, &x, &cw);  // widened to whole blocks
        left = view.x - int(x);
        top = view.y;
        bottom = view.y + view.height;
        jpeg_skip_scanlines(&d, JDIMENSION(top));
        w = view.width;
        h = view.height;
        size = {w, h};
        outp->cut = true;
    }
    wp->s = std::make_unique<shrinker>(w, h, size.width, size.height);
    wp->row.resize(std::size_t(d.output_width) * 4);
    while (int(d.output_scanline) < bottom) {
        int y = int(d.output_scanline) - top;
        JSAMPROW p = wp->row.data();
        if (jpeg_read_scanlines(&d, &p, 1) != 1)
            break;
        if (out_of_time()) {
            outp->damage = too_slow;
            break;
        }
        if (cmyk)  // Adobe's inverted CMYK, as nearly every such file is
            for (int x = 0; x < int(d.output_width); ++x) {
                std::uint8_t *q = p + x * 4;
                unsigned k = q[3];
                q[0] = std::uint8_t(q[0] * k / 255);
                q[1] = std::uint8_t(q[1] * k / 255);
                q[2] = std::uint8_t(q[2] * k / 255);
                q[3] = 255;
            }
        wp->s->add_row(y, p + std::size_t(left) * 4);
    }
    wp->s->finish(*outp);
    if (f.cut)
        outp->damage = "cut short";
    jpeg_abort_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace viewer
