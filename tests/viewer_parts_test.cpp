// The viewer's pieces on their own: the mode from the environment, the
// terminal's size, the kind by the first bytes, the JPEG's DCT scale and the
// averaging of rows.
#include <gtest/gtest.h>

#include "viewer/image.h"

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using viewer::mode;

TEST(ViewerParts, DetectsTheModeFromTheEnvironment)
{
    struct {
        std::vector<const char *> env;
        mode expect;
    } cases[] = {
        {{}, mode::colors16},
        {{"TERM=dumb"}, mode::colors16},
        {{"TERM=linux"}, mode::colors16},
        {{"TERM=xterm"}, mode::colors16},
        {{"TERM=xterm-256color"}, mode::colors256},
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, mode::truecolor},
        {{"TERM=xterm", "COLORTERM=24bit"}, mode::truecolor},
        {{"TERM=xterm-direct"}, mode::truecolor},
        {{"TERM=xterm-256color", "VTE_VERSION=7200", "COLORTERM=truecolor"}, mode::truecolor},
        {{"TERM=xterm-kitty"}, mode::kitty},
        {{"TERM=xterm-256color", "KITTY_WINDOW_ID=1"}, mode::kitty},
        {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, mode::iterm},
        {{"TERM=xterm-256color", "LC_TERMINAL=iTerm2"}, mode::iterm},
        {{"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}, mode::iterm},
        {{"TERM=foot"}, mode::sixels},
        {{"TERM=foot-extra"}, mode::sixels},
        {{"TERM=mlterm"}, mode::sixels},
        {{"TERM=xterm", "MLTERM=3.9"}, mode::sixels},
        // Multiplexers: symbols, whatever terminal they run in.
        {{"TERM=screen-256color", "KITTY_WINDOW_ID=1"}, mode::colors256},
        {{"TERM=tmux-256color", "TMUX=/tmp/t,1,0", "COLORTERM=truecolor"}, mode::truecolor},
        {{"TERM=xterm-kitty", "TMUX=/tmp/t,1,0"}, mode::colors256},
        {{"TERM=screen", "STY=1.pts-0"}, mode::colors16},
        {{"TERM=screen", "TMUX=/tmp/t,1,0"}, mode::colors256},
        // The override, then what is left to the terminal.
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS=symbols"}, mode::truecolor},
        {{"TERM=xterm-256color", "MARKVIEW_GRAPHICS=symbols"}, mode::colors256},
        {{"TERM=dumb", "MARKVIEW_GRAPHICS=kitty"}, mode::kitty},
        {{"TMUX=/tmp/t,1,0", "MARKVIEW_GRAPHICS=sixels"}, mode::sixels},
        {{"TERM=xterm", "MARKVIEW_GRAPHICS=iterm"}, mode::iterm},
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS=bogus"}, mode::kitty},
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS="}, mode::kitty},
        // Names only match whole.
        {{"TERMX=xterm-kitty", "XTERM=foot"}, mode::colors16},
    };
    for (auto &c : cases) {
        std::vector<const char *> env = c.env;
        env.push_back(nullptr);
        std::string shown;
        for (const char *e : c.env)
            shown += std::string(e) + " ";
        EXPECT_STREQ(viewer::mode_name(viewer::detect(env.data())), viewer::mode_name(c.expect)) << shown;
    }
}

TEST(ViewerParts, TerminalSize)
{
    winsize none{}, sized{};
    sized.ws_col = 120;
    sized.ws_row = 40;
    sized.ws_xpixel = 1200;
    sized.ws_ypixel = 800;
    struct {
        const winsize *ws;
        const char *columns, *lines;
        int cols, rows, px_w;
    } cases[] = {
        {&sized, "20", "10", 120, 40, 1200}, {&none, "20", "10", 20, 10, 0},
        {nullptr, "20", "10", 20, 10, 0},    {nullptr, nullptr, nullptr, 80, 24, 0},
        {nullptr, "20", nullptr, 80, 24, 0}, {nullptr, "0", "0", 80, 24, 0},
        {nullptr, "20x", "10", 80, 24, 0},   {nullptr, "999999", "10", 80, 24, 0},
    };
    for (auto &c : cases) {
        viewer::term_size t = viewer::pick_size(c.ws, c.columns, c.lines);
        EXPECT_EQ(t.cols, c.cols);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.px_w, c.px_w);
    }
}

TEST(ViewerParts, KindByFirstBytes)
{
    using viewer::kind;
    auto ftyp = [](const std::string &brands) {
        std::string b = std::string("\0\0\0", 3) + char(8 + brands.size()) + "ftyp" + brands;
        return b;
    };
    struct {
        std::string head;
        kind expect;
    } cases[] = {
        {"\xff\xd8\xff\xe0", kind::jpeg},
        {"\x89PNG\r\n\x1a\n", kind::png},
        {"GIF87a", kind::gif},
        {"GIF89a", kind::gif},
        {"GIF90a", kind::unknown},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), kind::webp},
        {std::string("RIFF\0\0\0\0WAVEfmt ", 16), kind::unknown},
        {std::string("BM") + std::string(16, '\0'), kind::bmp},
        {"BM", kind::unknown},
        {ftyp(std::string("heic\0\0\0\0mif1heic", 16)), kind::heif},
        {ftyp(std::string("mif1\0\0\0\0mif1miaf", 16)), kind::heif},
        {ftyp(std::string("avif\0\0\0\0avifmif1", 16)), kind::avif},
        {ftyp(std::string("crx \0\0\0\1crx isom", 16)), kind::raw},
        {ftyp(std::string("isom\0\0\2\0isomiso2", 16)), kind::unknown},
        {std::string("II*\0\x10\0\0\0CR\2\0", 12), kind::raw},
        {std::string("II*\0\x08\0\0\0", 8), kind::tiff},
        {std::string("MM\0*\0\0\0\x08", 8), kind::tiff},
        {std::string("IIRO\x08\0\0\0", 8), kind::raw},
        {std::string("IIU\0\x08\0\0\0", 8), kind::raw},
        {"FUJIFILMCCD-RAW 0201", kind::raw},
        {"\xff\xd8", kind::unknown},
        {"", kind::unknown},
        {"hello", kind::unknown},
    };
    for (auto &c : cases)
        EXPECT_EQ(int(viewer::sniff(reinterpret_cast<const unsigned char *>(c.head.data()), c.head.size())),
                  int(c.expect))
            << c.head;
}

// A grey JPEG of w x h written with libjpeg into memory.
std::string encode_jpeg(int w, int h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w), 128);
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string s(reinterpret_cast<char *>(buf), size);
    free(buf);
    return s;
}

// The JPEG comes out at the smallest DCT scale that still covers the
// drawing's pixels: a 2048 x 1024 picture, 4 x 8 pixels a cell.
TEST(ViewerParts, JpegAtTheSmallestScaleThatCovers)
{
    std::string jpeg = encode_jpeg(2048, 1024);
    struct {
        int cols, rows;
        int width;  // 256 = 1/8, 512 = 1/4, 1024 = 1/2, 2048 = whole; less
                    // when whole pixels of the scaled picture are averaged
    } cases[] = {{20, 10, 86}, {64, 32, 256}, {65, 33, 512}, {128, 64, 512},
                 {200, 100, 1024}, {300, 150, 2048}, {600, 300, 2048}};
    for (auto &c : cases) {
        viewer::request r;
        r.cols = c.cols;
        r.rows = c.rows;
        r.cell_w = 10;
        r.cell_h = 20;
        r.px_w = 4;
        r.px_h = 8;
        viewer::source src;
        src.file = fmemopen(jpeg.data(), jpeg.size(), "rb");
        ASSERT_NE(src.file, nullptr);
        viewer::image img;
        std::string why;
        ASSERT_TRUE(viewer::decode_jpeg(src, r, img, why)) << why;
        std::fclose(src.file);
        viewer::dims need = viewer::pixels_needed(r, 2048, 1024);
        EXPECT_EQ(img.width, c.width) << c.cols << "x" << c.rows << " needs " << need.width;
        EXPECT_GE(img.width, need.width);
        EXPECT_GE(img.height, need.height);
        EXPECT_EQ(img.full_width, 2048);
    }
}

// Rows averaged in any order give the same picture; a row never seen stays black.
TEST(ViewerParts, ShrinkerAveragesRowsInAnyOrder)
{
    // 4 x 4 source: pixel (x, y) has red 16 * (x + 4 y).
    std::vector<std::vector<std::uint8_t>> rows(4, std::vector<std::uint8_t>(16));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            rows[y][x * 4] = std::uint8_t(16 * (x + 4 * y));
            rows[y][x * 4 + 3] = 255;
        }
    viewer::image down, up;
    viewer::shrinker a(4, 4, 2, 2), b(4, 4, 2, 2);
    for (int y = 0; y < 4; ++y) {
        a.add_row(y, rows[y].data());
        b.add_row(3 - y, rows[3 - y].data());
    }
    a.finish(down);
    b.finish(up);
    EXPECT_EQ(down.rgba, up.rgba);
    ASSERT_EQ(down.width, 2);
    // The top-left output pixel averages (0,0) (1,0) (0,1) (1,1): 0, 16, 64, 80.
    EXPECT_EQ(down.rgba[0], 40);
    EXPECT_EQ(down.rgba[3], 255);
    EXPECT_EQ(down.rgba[(1 * 2 + 1) * 4], (16 * 10 + 16 * 11 + 16 * 14 + 16 * 15) / 4);

    viewer::shrinker part(4, 4, 2, 2);
    part.add_row(0, rows[0].data());
    viewer::image half;
    part.finish(half);
    EXPECT_EQ(half.rgba[0], 8);                 // (0 + 16) / 2 from row 0 alone
    EXPECT_EQ(half.rgba[(1 * 2) * 4 + 3], 0);   // the bottom rows: black, clear

    EXPECT_EQ(viewer::shrink_size(6000, 4000, {552, 368}).width, 600);
    EXPECT_EQ(viewer::shrink_size(750, 500, {552, 368}).width, 750);
}

}  // namespace
