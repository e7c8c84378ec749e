// The viewer's decoders over arbitrary bytes: the kind the first bytes give,
// else the decoder the first byte names, so that every decoder sees damaged
// input of its own format. The last byte may ask for the view at 100%
// around a centre the byte before it gives, decoded at the picture's own
// size and cut to the box. A picture that comes out has pixels for all of
// its size, a bounded number of them, and turns upright without reading
// outside itself; then it is drawn in a picture protocol the last byte
// names (kitty, iTerm2, sixels; through tmux or not). What the file says of
// the shot becomes words without reading outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz.h"
#include "viewer/image.h"

// libdav1d, which libheif runs for AVIF, loses a small block on some
// damaged files; the leak is the library's, not one the viewer can mend.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using viewer::kind;
    // Pictures of up to 2^24 pixels: a bigger one, refused, takes no time,
    // and one the budget allows goes as fast as the fuzzer wants.
    static bool bounded = setenv("MARKVIEW_MAX_PIXELS", "16777216", 1) == 0;
    FUZZ_CHECK(bounded);
    if (size == 0)
        return 0;
    kind k = viewer::sniff(data, size);
    if (k == kind::unknown) {
        static const kind all[] = {kind::jpeg, kind::png, kind::gif, kind::webp, kind::tiff,
                                   kind::bmp,  kind::heif, kind::raw};
        k = all[data[0] % (sizeof all / sizeof all[0])];
    }
    viewer::request r;
    r.cols = 40;
    r.rows = 20;
    r.cell_w = 10;
    r.cell_h = 20;
    const std::uint8_t last = data[size - 1];
    const bool zoomed = last & 32;
    if (zoomed) {
        int centre = size > 1 ? data[size - 2] : 0;
        r = viewer::zoom_request(r, (centre & 15) * 1000 / 15, (centre >> 4) * 1000 / 15);
    }
    viewer::source src;
    src.bytes = data;
    src.size = size;
    src.file = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    FUZZ_CHECK(src.file);
    if (k == kind::tiff && viewer::is_camera_raw(src))
        k = kind::raw;
    viewer::image img;
    std::string why;
    viewer::restart_clock();
    if (viewer::decode(k, src, r, img, why)) {
        FUZZ_CHECK(img.damage.empty() || img.damage == "cut short" || img.damage == "damaged" ||
                   img.damage == viewer::too_slow);
        FUZZ_CHECK(img.width > 0 && img.height > 0);
        FUZZ_CHECK(img.rgba.size() == std::size_t(img.width) * img.height * 4);
        FUZZ_CHECK(img.orientation >= 1 && img.orientation <= 8);
        if (zoomed) {
            // No more than the box of 400 x 400 pixels, at the picture's own size.
            viewer::zoom_in(img, r);
            FUZZ_CHECK(img.cut);
            FUZZ_CHECK(img.rgba.size() == std::size_t(img.width) * img.height * 4);
            FUZZ_CHECK(img.width <= r.cols * r.cell_w && img.height <= r.rows * r.cell_h);
        }
        // The box is 400 x 400 pixels; a decoder may stop at a few times the
        // pixels needed (a DCT scale step, a whole-pixel average), and a
        // picture thinner than a cell comes whole along its length.
        FUZZ_CHECK(std::size_t(img.width) * img.height <= std::size_t(1) << 22);
        viewer::orient(img);
        FUZZ_CHECK(img.rgba.size() == std::size_t(img.width) * img.height * 4);
        static std::FILE *sink = std::fopen("/dev/null", "w");
        static const viewer::mode modes[] = {viewer::mode::kitty, viewer::mode::iterm, viewer::mode::sixels};
        viewer::terminal t;
        t.m = modes[last % 3];
        t.passthrough = last & 4;
        FUZZ_CHECK(sink && viewer::draw(img, r, t, sink));
    } else {
        FUZZ_CHECK(!why.empty());
    }
    std::fclose(src.file);
    viewer::exif_data exif = viewer::read_exif(data, size);
    FUZZ_CHECK(exif.orientation >= 1 && exif.orientation <= 8);
    viewer::shot_words(exif.shot);
    return 0;
}
