// PNG through libpng: rows are averaged down as they are read; an interlaced
// picture is read whole when that is small, else by its last pass alone.
// Its eXIf chunk turns it, as EXIF turns a JPEG.
#include "viewer/image.h"

#include <cstdlib>
#include <memory>

#include <png.h>

namespace viewer {

namespace {

void on_error(png_structp p, png_const_charp text)
{
    *static_cast<std::string *>(png_get_error_ptr(p)) = text;
    png_longjmp(p, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's memory, a block at a time within the budget: a chunk beside the
// picture (text, a profile) may say it holds gigabytes, and libpng clears
// what it takes for one. Refused, the chunk is skipped.
png_voidp take(png_structp, png_alloc_size_t n) { return n <= max_bytes ? std::malloc(n) : nullptr; }
void give(png_structp, png_voidp p) { std::free(p); }

// An interlaced picture up to this many pixels is read whole.
constexpr std::size_t whole_limit = std::size_t(1) << 24;

}  // namespace

bool decode_png(const source &src, const request &r, image &out, std::string &why)
{
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &why, on_error, on_warning, nullptr, take, give);
    if (!png) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // What a jump back to setjmp must find intact, through a pointer.
    struct {
        std::vector<std::uint8_t> rows;
        std::vector<png_bytep> starts;  // of each row in rows
        std::unique_ptr<shrinker> s;
        int seen = 0;
    } work;
    auto *wp = &work;
    image *outp = &out;
    if (setjmp(png_jmpbuf(png))) {
        // A damaged file drawn as far as it was read.
        bool some = wp->s && wp->seen > 0;
        if (some) {
            wp->s->finish(*outp);
            outp->damage = std::feof(src.file) ? "cut short" : "damaged";
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return some;
    }
    if (!info)
        png_error(png, "out of memory");
    png_init_io(png, src.file);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    outp->full_width = int(w);
    outp->full_height = int(h);
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exif_size, &exif) && exif) {
        // Gone before libpng could jump over it.
        exif_data x = read_exif(exif, exif_size);
        outp->orientation = x.orientation;
        outp->shot = std::move(x.shot);
    }
    // Asked before libpng makes its rows: the row read and the one before
    // it (up to 8 bytes a pixel), ours, the shrinker, and a small interlaced
    // picture whole.
    dims size = shrink_size(int(w), int(h), stored_need(r, int(w), int(h), outp->orientation));
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    std::uint64_t whole = interlaced && std::uint64_t(w) * h <= whole_limit ? std::uint64_t(w) * h * 4 : 0;
    if (!within_budget(w, h, std::uint64_t(w) * 20 + whole + shrink_bytes(w, size), why)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4)
        png_error(png, "unexpected row layout");

    wp->s = std::make_unique<shrinker>(int(w), int(h), size.width, size.height);
    std::size_t row = std::size_t(w) * 4;
    if (passes == 1) {
        wp->rows.resize(row);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, wp->rows.data(), nullptr);
            wp->s->add_row(int(y), wp->rows.data());
            ++wp->seen;
            if (out_of_time()) {
                outp->damage = too_slow;
                break;
            }
        }
    } else if (std::size_t(w) * h <= whole_limit) {
        wp->rows.resize(row * h);
        wp->starts.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            wp->starts[y] = wp->rows.data() + row * y;
        png_read_image(png, wp->starts.data());
        for (png_uint_32 y = 0; y < h; ++y)
            wp->s->add_row(int(y), wp->starts[y]);
        wp->seen = int(h);
    } else {
        // The last pass holds every pixel of the odd rows.
        wp->rows.resize(row);
        for (int pass = 0; pass < passes && outp->damage.empty(); ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                if (out_of_time()) {
                    outp->damage = too_slow;
                    break;
                }
                png_read_row(png, wp->rows.data(), nullptr);
                if (pass == passes - 1 && y % 2 == 1) {
                    wp->s->add_row(int(y), wp->rows.data());
                    wp->s->add_row(int(y) - 1, wp->rows.data());
                    ++wp->seen;
                }
            }
    }
    if (wp->seen == 0) {  // out of time before the last pass
        why = too_slow;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    wp->s->finish(*outp);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace viewer
