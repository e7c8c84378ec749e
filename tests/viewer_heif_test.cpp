// HEIC and AVIF as phones write them, decoded by the viewer's own decoders:
// the turning of YCbCr planes into RGB against the formulas, at every
// subsampling, range and depth; and pictures of tiles, with and without a
// thumbnail, drawn by vpic.exe.
#include <gtest/gtest.h>

#include "tests/support/drawn.h"
#include "tests/support/harness.h"
#include "tests/support/heif_grid.h"
#include "viewer/heif_codecs.h"
#include "viewer/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace {

using harness::slurp;
using harness::temp_dir;

struct matrix_case {
    int matrix;
    double kr, kb;  // 0, 0: identity (8: YCgCo)
};

// What a sample pair turns into, by the formulas of H.273, in double.
void reference(const matrix_case &m, bool full, int bits, double y, double cb, double cr, double out[3])
{
    double top = (1 << bits) - 1, unit = 1 << (bits - 8), half = 1 << (bits - 1);
    auto luma = [&](double v) { return full ? v : (v - 16 * unit) * top / (219 * unit); };
    auto chroma = [&](double v) { return full ? v - half : (v - half) * top / (224 * unit); };
    if (m.matrix == 0) {  // G, B, R as they are, scaled as Y
        out[0] = luma(cr), out[1] = luma(y), out[2] = luma(cb);
    } else if (m.matrix == 8) {
        double l = luma(y), g = chroma(cb), o = chroma(cr);
        out[0] = l - g + o, out[1] = l + g, out[2] = l - g - o;
    } else {
        double l = luma(y), u = chroma(cb), v = chroma(cr), kg = 1 - m.kr - m.kb;
        out[0] = l + 2 * (1 - m.kr) * v;
        out[1] = l - 2 * m.kb * (1 - m.kb) / kg * u - 2 * m.kr * (1 - m.kr) / kg * v;
        out[2] = l + 2 * (1 - m.kb) * u;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = std::clamp(out[c], 0.0, top);
}

TEST(HeifColours, PlanesTurnIntoRgbByTheirMatrixRangeAndDepth)
{
    const matrix_case matrices[] = {
        {1, 0.2126, 0.0722}, {6, 0.299, 0.114}, {5, 0.299, 0.114}, {9, 0.2627, 0.0593},
        {2, 0.299, 0.114},  // unspecified: as BT.601
        {0, 0, 0},          {8, 0, 0},
    };
    const heif_chroma chromas[] = {heif_chroma_420, heif_chroma_422, heif_chroma_444};
    // Odd sizes: the last chroma sample serves one column or row only.
    const int w = 7, h = 5;
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    for (int bits : {8, 10, 12, 16}) {
        for (heif_chroma chroma : chromas) {
            int sx = chroma == heif_chroma_444 ? 0 : 1, sy = chroma == heif_chroma_420 ? 1 : 0;
            int cw = (w + sx) >> sx, ch = (h + sy) >> sy, size = bits > 8 ? 2 : 1;
            // Planes with rows longer than their samples, each of another length.
            std::vector<std::uint8_t> planes[3];
            viewer::ycbcr in;
            in.width = w, in.height = h, in.bits = bits, in.chroma = chroma;
            for (int p = 0; p < 3; ++p) {
                int pw = p ? cw : w, ph = p ? ch : h;
                in.stride[p] = (pw + 3 + p) * size;
                planes[p].assign(std::size_t(in.stride[p] * ph), 0xee);
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x) {
                        auto v = std::uint16_t(next() % (1u << bits));
                        if (size == 1)
                            planes[p][std::size_t(y * in.stride[p] + x)] = std::uint8_t(v);
                        else
                            std::memcpy(&planes[p][std::size_t(y * in.stride[p] + 2 * x)], &v, 2);
                    }
                in.plane[p] = planes[p].data();
            }
            auto sample = [&](int p, int x, int y) {
                const std::uint8_t *at = in.plane[p] + y * in.stride[p] + x * size;
                std::uint16_t v = *at;
                if (size == 2)
                    std::memcpy(&v, at, 2);
                return double(v);
            };
            for (const matrix_case &m : matrices) {
                for (bool full : {true, false}) {
                    SCOPED_TRACE(std::to_string(bits) + " bits, chroma " + std::to_string(int(chroma)) +
                                 ", matrix " + std::to_string(m.matrix) + (full ? ", full" : ", limited"));
                    in.matrix = m.matrix;
                    in.full_range = full;
                    std::vector<std::uint8_t> out[3];
                    std::uint8_t *rgb[3];
                    std::ptrdiff_t stride[3];
                    for (int c = 0; c < 3; ++c) {
                        stride[c] = (w + 1 + 2 * c) * size;
                        out[c].assign(std::size_t(stride[c] * h), 0);
                        rgb[c] = out[c].data();
                    }
                    ASSERT_TRUE(viewer::ycbcr_to_rgb(in, rgb, stride));
                    int worst = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            double want[3];
                            reference(m, full, bits, sample(0, x, y), sample(1, x >> sx, y >> sy),
                                      sample(2, x >> sx, y >> sy), want);
                            for (int c = 0; c < 3; ++c) {
                                const std::uint8_t *at = rgb[c] + y * stride[c] + x * size;
                                std::uint16_t got = *at;
                                if (size == 2)
                                    std::memcpy(&got, at, 2);
                                worst = std::max(worst, int(std::abs(got - std::lround(want[c]))));
                            }
                        }
                    EXPECT_LE(worst, 1);
                }
            }
        }
    }
    // Derived from the primaries: left to libheif.
    for (int m : {12, 13}) {
        viewer::ycbcr in;
        in.width = in.height = 1;
        std::uint8_t one = 128, o[3];
        in.plane[0] = in.plane[1] = in.plane[2] = &one;
        in.stride[0] = in.stride[1] = in.stride[2] = 1;
        in.matrix = m;
        std::uint8_t *rgb[3] = {&o[0], &o[1], &o[2]};
        std::ptrdiff_t stride[3] = {1, 1, 1};
        EXPECT_FALSE(viewer::ycbcr_to_rgb(in, rgb, stride)) << m;
    }
}

// The in-loop filters are left out where the drawing averages 3 x 3 pixels
// or more into each pixel it shows: the cell's pixels in the picture modes
// (which decode twice as many), the symbols' pixels in symbols mode; the
// view at 100% keeps them.
TEST(HeifFilters, LeftOutWhereThePixelsDrawnAverageThreeByThree)
{
    using viewer::mode;
    const struct {
        mode m;
        int cols, lines, cell_w, cell_h, w, h;
        bool zoomed, filters;
    } cases[] = {
        {mode::kitty, 160, 48, 10, 20, 6000, 4000, false, false},
        {mode::sixels, 160, 48, 10, 20, 6000, 4000, false, false},
        {mode::kitty, 160, 48, 10, 20, 4032, 3024, false, false},
        {mode::iterm, 160, 48, 10, 20, 4032, 3024, false, false},
        {mode::truecolor, 160, 48, 10, 20, 6000, 4000, false, false},
        {mode::truecolor, 160, 48, 10, 20, 4032, 3024, false, false},
        {mode::kitty, 160, 48, 10, 20, 6000, 4000, true, true},
        {mode::truecolor, 160, 48, 10, 20, 4032, 3024, true, true},
        // 168 x 63 cells of 8 x 16 show 1344 x 1008 pixels, a third of the
        // picture's sides; a column and a row more, less than a third.
        {mode::kitty, 168, 65, 8, 16, 4032, 3024, false, false},
        {mode::kitty, 169, 66, 8, 16, 4032, 3024, false, true},
        // A big window over a small picture.
        {mode::kitty, 300, 82, 10, 20, 4032, 3024, false, true},
        {mode::truecolor, 400, 120, 10, 20, 1600, 1200, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(viewer::mode_name(c.m)) + " at " + std::to_string(c.cols) + "x" +
                     std::to_string(c.lines) + ", " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     (c.zoomed ? ", zoomed" : ""));
        viewer::terminal t;
        t.m = c.m;
        viewer::term_size ts;
        ts.cols = c.cols, ts.rows = c.lines, ts.px_w = c.cols * c.cell_w, ts.px_h = c.lines * c.cell_h;
        viewer::request r = viewer::request_for(t, ts);
        if (c.zoomed)
            r = viewer::zoom_request(r, 500, 500);
        EXPECT_EQ(viewer::filters_show(r, c.w, c.h), c.filters);
    }
}

// What cannot be stopped is stopped past 1.9 s of processor time for each
// thread it runs in, counted over all of them: the threads that make a
// photo faster do not make it late. Where no one started the allowance (a
// program with no handler for the signal), nothing is armed.
TEST(HeifThreads, EachThreadBringsItsAllowance)
{
    auto armed = [](void (*arm)()) {
        arm();
        itimerval t{}, off{};
        getitimer(ITIMER_PROF, &t);
        setitimer(ITIMER_PROF, &off, nullptr);
        return double(t.it_value.tv_sec) + t.it_value.tv_usec / 1e6;
    };
    EXPECT_EQ(armed([] { viewer::allow_threads(4); }), 0.0);
    // The timer counts in the kernel's ticks.
    EXPECT_NEAR(armed(viewer::start_allowance), 1.9, 0.05);
    EXPECT_NEAR(armed([] { viewer::allow_threads(4); }), 4 * 1.9, 0.05);
    EXPECT_NEAR(armed([] { viewer::allow_threads(1); }), 1.9, 0.05);
}

// vpic.exe on pictures of 2 x 2 tiles of 64 x 64, each of one colour,
// cropped to 112 x 112, as HEIC and as AVIF; the caption's size and each
// corner's colour. (ImageMagick writes a picture of another size than
// multiples of 64 as a grid of its own.)
class HeifTiles : public ::testing::Test {
protected:
    static temp_dir *dir;
    static std::string at(const std::string &name) { return dir->path + "/" + name; }

    static void SetUpTestSuite()
    {
        dir = new temp_dir;
        harness::run_result r = harness::sh_in(dir->path, "for f in heic avif; do for c in red blue lime yellow; do"
                                                          " convert -size 64x64 xc:$c $c.$f || exit; done;"
                                                          " convert -size 64x64 xc:magenta thumb.$f || exit; done;"
                                                          " convert -size 512x512 xc:red big.heic");
        ASSERT_EQ(r.status, 0) << "ImageMagick's convert (Debian package imagemagick): " << r.err;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // The tiles of kind f put together, with the thumbnail when asked.
    static std::string grid(const std::string &f, bool thumbnail)
    {
        std::vector<std::string> tiles;
        for (const char *c : {"red", "blue", "lime", "yellow"})
            tiles.push_back(slurp(at(std::string(c) + "." + f)));
        return heif_grid::make(tiles, 2, 2, 112, 112, thumbnail ? slurp(at("thumb." + f)) : "");
    }
};
temp_dir *HeifTiles::dir = nullptr;

using drawn::colours;
using drawn::rgb;

// The name of the colour c is near, of those the tiles have.
std::string named(rgb c)
{
    auto hi = [](int v) { return v > 190; };
    auto lo = [](int v) { return v < 70; };
    if (hi(c.r) && lo(c.g) && lo(c.b))
        return "red";
    if (lo(c.r) && lo(c.g) && hi(c.b))
        return "blue";
    if (lo(c.r) && hi(c.g) && lo(c.b))
        return "lime";
    if (hi(c.r) && hi(c.g) && lo(c.b))
        return "yellow";
    if (hi(c.r) && lo(c.g) && hi(c.b))
        return "magenta";
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// vpic.exe on file at a terminal of cols x lines: the caption and the
// colours of the first and last cell of the picture's first and last row.
struct drawn {
    int status = -1;
    std::string caption, corners;
};

drawn view(const std::string &file, int cols, int lines, const char *centre = nullptr)
{
    harness::run_opts o;
    o.program = MARKVIEW_VPIC;
    o.args = {"/a", "/r", file};
    if (centre)
        o.args.insert(o.args.begin() + 2, {"/z", centre});
    o.exact_env = true;
    o.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
             {"COLUMNS", std::to_string(cols)}, {"LINES", std::to_string(lines)}};
    harness::run_result r = harness::run(o);
    drawn d;
    d.status = r.status;
    std::vector<std::string> rows = harness::lines_of(r.out);
    if (rows.size() < 3)
        return d;
    d.caption = rows.back();
    rows.pop_back();
    auto first = colours(rows.front()), last = colours(rows.back());
    if (first.empty() || last.empty())
        return d;
    d.corners = named(first.front()) + " " + named(first.back()) + " / " + named(last.front()) + " " +
                named(last.back());
    return d;
}

TEST_F(HeifTiles, TilesAreLaidOutAndCropped)
{
    for (std::string f : {"heic", "avif"}) {
        SCOPED_TRACE(f);
        std::string file = dir->file("grid." + f, grid(f, false));
        ASSERT_GT(slurp(file).size(), 0u);
        drawn d = view(file, 40, 20);
        EXPECT_EQ(d.status, 0);
        EXPECT_NE(d.caption.find(std::string(f == "heic" ? ": HEIF image" : ": AVIF image") + ", 112x112"),
                  std::string::npos)
            << d.caption;
        EXPECT_EQ(d.corners, "red blue / lime yellow");
    }
}

// A phone's 48 megapixels, 16 x 12 tiles of 512 x 512: drawn whole, and
// in the view at 100%, which keeps only its part.
TEST_F(HeifTiles, PhotoOfFortyEightMegapixelsIsDrawn)
{
    std::string file = dir->file("big48.heic", heif_grid::make(std::vector<std::string>(16 * 12, slurp(at("big.heic"))),
                                                               16, 12, 8064, 6048));
    ASSERT_GT(slurp(file).size(), 0u);
    for (const char *centre : {static_cast<const char *>(nullptr), "500,500"}) {
        SCOPED_TRACE(centre ? centre : "whole");
        drawn d = view(file, 160, 48, centre);
        EXPECT_EQ(d.status, 0);
        EXPECT_NE(d.caption.find(": HEIF image, 8064x6048"), std::string::npos) << d.caption;
        EXPECT_EQ(d.corners, "red red / red red") << d.caption;
    }
    // In kitty mode with big cells, twice the pixels drawn would hold the
    // whole picture again: the pixels drawn, 107 x 40 cells of 20 x 40.
    harness::run_opts o;
    o.program = MARKVIEW_VPIC;
    o.args = {"/a", "/r", file};
    o.exact_env = true;
    o.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-kitty"}, {"MARKVIEW_GRAPHICS", "kitty"},
             {"MARKVIEW_CELL", "20x40"}, {"COLUMNS", "120"}, {"LINES", "42"}};
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("a=T,f=24,s=2140,v=1600,c=107,r=40,"), std::string::npos) << harness::lines_of(r.out).back();
}

TEST_F(HeifTiles, ThumbnailOnlyWhenItHasThePixelsTheDrawingNeeds)
{
    // The 64 x 64 thumbnail covers a drawing of 8 x 4 cells (32 x 32 pixels
    // of symbols), not one of 36 x 18 cells (all of the 112 x 112).
    struct {
        int cols, lines;
        std::string corners;
    } cases[] = {{10, 6, "magenta magenta / magenta magenta"}, {40, 20, "red blue / lime yellow"}};
    for (std::string f : {"heic", "avif"}) {
        std::string file = dir->file("thumbed." + f, grid(f, true));
        for (auto &c : cases) {
            SCOPED_TRACE(f + " at " + std::to_string(c.cols) + "x" + std::to_string(c.lines));
            drawn d = view(file, c.cols, c.lines);
            EXPECT_EQ(d.status, 0);
            EXPECT_EQ(d.corners, c.corners);
        }
    }
}

}  // namespace
