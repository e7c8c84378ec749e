// The viewer's pieces on their own: the mode from the environment, what the
// drawing asks of the terminal, the terminal's size, the kind by the first bytes, the JPEG's DCT scale and the
// averaging of rows.
#include <gtest/gtest.h>

#include "tests/support/pictures.h"
#include "viewer/image.h"

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using viewer::mode;

// How rich a mode is: nothing, symbols in more colours, then pictures.
int richness(mode m)
{
    // iterm and kitty share the top rank, so finding one where chafa draws with the other does not
    // count as poorer. With no default label, a compiler that warns about unhandled enumerators
    // points here when a mode is added; -1 is left for a value outside the enumeration.
    switch (m) {
    case mode::none: return 0;
    case mode::colors16: return 1;
    case mode::colors256: return 2;
    case mode::truecolor: return 3;
    case mode::sixels: return 4;
    case mode::iterm:
    case mode::kitty: return 5;
    }
    return -1;
}

// Joins the settings with a space after each one, so an empty environment gives an empty string.
// The list must not hold the closing null pointer, since a std::string cannot be built from one.
std::string shown(const std::vector<const char *> &env)
{
    std::string s;
    for (const char *e : env)
        s += std::string(e) + " ";
    return s;
}

// Takes the list by value because it appends the null pointer that ends an environment array. The
// caller's list stays without it, and shown() can still walk it afterwards.
viewer::terminal detect(std::vector<const char *> env)
{
    env.push_back(nullptr);
    return viewer::detect(env.data());
}

// The mode for each environment, beside the one the chafa program (1.12)
// draws in there: never poorer, but for a terminal that is dumb or unnamed
// (nothing drawn at all) and pictures inside a multiplexer, which would
// not reach the terminal.
TEST(ViewerParts, DetectsTheModeFromTheEnvironment)
{
    // Shared by the rows that play a session inside tmux.
    const char *tmux = "TMUX=/tmp/t,1,0";
    struct {
        std::vector<const char *> env;
        // expect is what detect() must answer, and chafa is only the yardstick for richness, so
        // the two may differ in a row without the test failing.
        mode expect, chafa;
    } cases[] = {
        {{}, mode::none, mode::colors256},
        {{"TERM=dumb"}, mode::none, mode::colors256},
        {{"TERM="}, mode::none, mode::colors256},
        {{"TERM=linux"}, mode::colors16, mode::colors16},
        {{"TERM=vt100"}, mode::colors256, mode::colors256},
        {{"TERM=xterm"}, mode::colors256, mode::colors256},
        {{"TERM=xterm", "COLORTERM=truecolor"}, mode::truecolor, mode::truecolor},
        {{"TERM=xterm", "COLORTERM=24bit"}, mode::truecolor, mode::colors256},
        {{"TERM=xterm-256color"}, mode::truecolor, mode::truecolor},
        {{"TERM=xterm-direct"}, mode::truecolor, mode::truecolor},
        {{"TERM=st-256color"}, mode::truecolor, mode::truecolor},
        {{"TERM=rxvt-unicode"}, mode::colors16, mode::colors16},
        {{"TERM=rxvt-unicode-256color"}, mode::colors256, mode::colors256},
        {{"TERM=xterm", "VTE_VERSION=7200"}, mode::truecolor, mode::truecolor},
        {{"TERM=xterm-256color", "TERM_PROGRAM=Apple_Terminal"}, mode::colors256, mode::colors256},
        {{"TERM=xterm-256color", "TERM_PROGRAM=vscode"}, mode::truecolor, mode::truecolor},
        {{"TERM=fbterm"}, mode::colors256, mode::colors256},
        {{"TERM=xterm-kitty"}, mode::kitty, mode::kitty},
        {{"TERM=xterm-256color", "KITTY_WINDOW_ID=1"}, mode::kitty, mode::truecolor},
        {{"TERM=xterm-ghostty"}, mode::kitty, mode::colors256},
        {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, mode::iterm, mode::truecolor},
        {{"TERM=xterm-256color", "LC_TERMINAL=iTerm2"}, mode::iterm, mode::truecolor},
        {{"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}, mode::iterm, mode::sixels},
        {{"TERM=wezterm"}, mode::iterm, mode::colors256},
        {{"TERM=xterm-256color", "KONSOLE_VERSION=230400"}, mode::sixels, mode::sixels},
        {{"TERM=xterm-256color", "KONSOLE_VERSION=210800"}, mode::truecolor, mode::truecolor},
        {{"TERM=xterm-256color", "TERMINAL_NAME=contour"}, mode::sixels, mode::sixels},
        {{"TERM=foot"}, mode::sixels, mode::sixels},
        {{"TERM=foot-extra"}, mode::sixels, mode::sixels},
        {{"TERM=mlterm"}, mode::sixels, mode::sixels},
        {{"TERM=xterm", "MLTERM=3.9"}, mode::sixels, mode::colors256},
        {{"TERM=yaft-256color"}, mode::sixels, mode::sixels},
        // Multiplexers: symbols, in the colours they say they take.
        {{"TERM=screen"}, mode::colors256, mode::colors256},
        {{"TERM=screen", "STY=1.pts-0"}, mode::colors256, mode::colors256},
        {{"TERM=screen.xterm-256color", "STY=1.pts-0", "COLORTERM=truecolor"}, mode::colors256, mode::colors256},
        {{"TERM=screen-256color", "KITTY_WINDOW_ID=1"}, mode::colors256, mode::colors256},
        {{"TERM=screen-256color", tmux}, mode::truecolor, mode::truecolor},
        {{"TERM=screen-256color", tmux, "TERM_PROGRAM=iTerm.app"}, mode::truecolor, mode::truecolor},
        {{"TERM=tmux-256color", tmux}, mode::colors256, mode::colors256},
        {{"TERM=tmux-256color", tmux, "COLORTERM=truecolor"}, mode::truecolor, mode::truecolor},
        {{"TERM=xterm-kitty", tmux}, mode::truecolor, mode::kitty},
        {{"TERM=xterm-256color", tmux, "KITTY_WINDOW_ID=1"}, mode::truecolor, mode::truecolor},
        // The override, then what is left to the terminal.
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS=symbols"}, mode::truecolor, mode::kitty},
        {{"TERM=xterm", "MARKVIEW_GRAPHICS=symbols"}, mode::colors256, mode::colors256},
        {{"TERM=linux", "MARKVIEW_GRAPHICS=symbols"}, mode::colors16, mode::colors16},
        {{"TERM=dumb", "MARKVIEW_GRAPHICS=symbols"}, mode::colors256, mode::colors256},
        {{"TERM=dumb", "MARKVIEW_GRAPHICS=kitty"}, mode::kitty, mode::colors256},
        {{tmux, "TERM=tmux-256color", "MARKVIEW_GRAPHICS=sixels"}, mode::sixels, mode::colors256},
        {{"TERM=xterm", "MARKVIEW_GRAPHICS=iterm"}, mode::iterm, mode::colors256},
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS=bogus"}, mode::kitty, mode::kitty},
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS=Symbols"}, mode::kitty, mode::kitty},
        {{"TERM=xterm-kitty", "MARKVIEW_GRAPHICS="}, mode::kitty, mode::kitty},
        // Names only match whole.
        {{"TERM=xterm", "TERMX=xterm-kitty", "XKITTY_WINDOW_ID=1", "MARKVIEW_GRAPHICSX=kitty"}, mode::colors256,
         mode::colors256},
    };
    for (auto &c : cases) {
        viewer::terminal t = detect(c.env);
        EXPECT_STREQ(viewer::mode_name(t.m), viewer::mode_name(c.expect)) << shown(c.env);
        // True where a comparison with chafa says nothing: no drawing is expected, or just one of
        // the two modes is a picture. TERM=xterm-kitty inside tmux expects truecolor (3) against
        // chafa's kitty (5), which would otherwise fail. Rows that depart upwards, such as
        // TERM=wezterm, are skipped too, but the name check above still holds them.
        bool departs = c.expect == mode::none || viewer::is_picture(c.chafa) != viewer::is_picture(c.expect);
        // The equals sign is part of the search, so MARKVIEW_GRAPHICSX=kitty does not count as an
        // override. An empty or bogus value does count, and such a row is held to its expected
        // mode alone.
        bool forced = shown(c.env).find("MARKVIEW_GRAPHICS=") != std::string::npos;
        if (!departs && !forced) {
            // Compares the mode really detected, not the one in the table. For COLORTERM=24bit
            // that is truecolor, 3, against colors256, 2.
            EXPECT_GE(richness(t.m), richness(c.chafa)) << shown(c.env);
        }
        // No row of this table sets MARKVIEW_PASSTHROUGH or MARKVIEW_CELL, so both must keep their
        // defaults: no passthrough, and a width of 0 for a cell of unknown size.
        EXPECT_FALSE(t.passthrough);
        EXPECT_EQ(t.cell_w, 0);
    }
}

// What markview hands on: the passthrough and the cell's size, each taken
// only as it should be written.
TEST(ViewerParts, ReadsWhatMarkviewLearned)
{
    struct {
        std::vector<const char *> env;
        bool passthrough;
        // Both are 0 when the text is refused. One bad half spoils the other: 10x2000 leaves the
        // width at 0 as well, so a caller never gets half a cell. Three digits are the limit, with
        // 999 taken and 1000 not.
        int cell_w, cell_h;
    } cases[] = {
        {{"MARKVIEW_PASSTHROUGH=tmux"}, true, 0, 0},
        {{"MARKVIEW_PASSTHROUGH=TMUX"}, false, 0, 0},
        {{"MARKVIEW_PASSTHROUGH=tmux "}, false, 0, 0},
        {{"MARKVIEW_PASSTHROUGH=screen"}, false, 0, 0},
        {{"MARKVIEW_PASSTHROUGH="}, false, 0, 0},
        {{"MARKVIEW_CELL=10x20"}, false, 10, 20},
        {{"MARKVIEW_CELL=7x15"}, false, 7, 15},
        {{"MARKVIEW_CELL=999x999"}, false, 999, 999},
        {{"MARKVIEW_CELL=1000x20"}, false, 0, 0},
        {{"MARKVIEW_CELL=10x2000"}, false, 0, 0},
        {{"MARKVIEW_CELL=0x20"}, false, 0, 0},
        {{"MARKVIEW_CELL=10x0"}, false, 0, 0},
        {{"MARKVIEW_CELL=10x"}, false, 0, 0},
        {{"MARKVIEW_CELL=x20"}, false, 0, 0},
        {{"MARKVIEW_CELL=10x20x"}, false, 0, 0},
        {{"MARKVIEW_CELL=10X20"}, false, 0, 0},
        {{"MARKVIEW_CELL= 10x20"}, false, 0, 0},
        {{"MARKVIEW_CELL=-1x20"}, false, 0, 0},
        {{"MARKVIEW_CELL=10"}, false, 0, 0},
        {{"MARKVIEW_CELL="}, false, 0, 0},
    };
    for (auto &c : cases) {
        // These rows name no TERM, so the two settings have to be read even where the mode comes
        // out as none.
        viewer::terminal t = detect(c.env);
        EXPECT_EQ(t.passthrough, c.passthrough) << shown(c.env);
        EXPECT_EQ(t.cell_w, c.cell_w) << shown(c.env);
        EXPECT_EQ(t.cell_h, c.cell_h) << shown(c.env);
    }
    // Inside tmux with the way through, the picture markview found.
    viewer::terminal t = detect({"TERM=tmux-256color", "TMUX=/tmp/t,1,0", "MARKVIEW_GRAPHICS=kitty",
                                 "MARKVIEW_PASSTHROUGH=tmux", "MARKVIEW_CELL=9x18"});
    // TMUX alone would bring the mode down to symbols; the override has to win over it for the
    // passthrough to be of use.
    EXPECT_EQ(t.m, mode::kitty);
    EXPECT_TRUE(t.passthrough);
    EXPECT_EQ(t.cell_w, 9);
}

// The box and the cell: the terminal's pixels first, then markview's word,
// then 10 x 20; pictures are decoded at twice a cell's pixels, symbols at
// 8 rows of them.
TEST(ViewerParts, RequestFromTheTerminal)
{
    // Stands for a terminal whose cell markview has measured, as MARKVIEW_CELL=7x15 would give;
    // quiet below keeps its defaults, so the last fallback shows.
    viewer::terminal said;
    said.cell_w = 7;
    said.cell_h = 15;
    viewer::terminal quiet;
    struct {
        // Columns, lines, then pixels across and down: 1600 / 160 and 960 / 48 give the cell of 10
        // x 20 in the first row, which beats the 7 x 15 of said. Zero pixels mean the terminal did
        // not tell.
        viewer::term_size ts;
        const viewer::terminal *t;
        mode m;
        // Two lines fewer than the terminal has, as 48 gives 46 and 4 gives 2, but at least one: 3
        // lines still leave 1.
        int rows, cell_w, cell_h;
    } cases[] = {
        {{160, 48, 1600, 960}, &said, mode::kitty, 46, 10, 20},
        {{160, 48, 0, 0}, &said, mode::kitty, 46, 7, 15},
        {{160, 48, 0, 0}, &quiet, mode::kitty, 46, 10, 20},
        {{160, 48, 100, 960}, &said, mode::sixels, 46, 7, 15},  // fewer pixels than columns
        {{80, 4, 0, 0}, &quiet, mode::truecolor, 2, 10, 20},
        {{80, 3, 0, 0}, &quiet, mode::truecolor, 1, 10, 20},
    };
    for (auto &c : cases) {
        // A copy, since several rows point at the same terminal and each sets a mode of its own.
        viewer::terminal t = *c.t;
        t.m = c.m;
        viewer::request r = viewer::request_for(t, c.ts);
        EXPECT_EQ(r.cols, c.ts.cols);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.cell_w, c.cell_w) << c.ts.px_w;
        EXPECT_EQ(r.cell_h, c.cell_h) << c.ts.px_w;
        if (viewer::is_picture(c.m)) {  // decoded at twice the pixels, never enlarged
            EXPECT_EQ(r.zoom, 1);
            EXPECT_EQ(r.px_w, 2 * c.cell_w);
            EXPECT_EQ(r.px_h, 2 * c.cell_h);
        } else {
            // Symbols take 4 x 8 pixels a cell whatever the cell measures on the screen; the
            // cell's size still matters for the picture's proportions.
            EXPECT_EQ(r.px_h, 8);
            EXPECT_EQ(r.px_w, 4);
        }
    }
}

TEST(ViewerParts, TerminalSize)
{
    // All zeros, as a terminal answers that does not know its size. It must be treated like no
    // answer at all, which is the null pointer in the table.
    winsize none{}, sized{};
    sized.ws_col = 120;
    sized.ws_row = 40;
    sized.ws_xpixel = 1200;
    sized.ws_ypixel = 800;
    struct {
        const winsize *ws;
        // The texts of COLUMNS and LINES, null when unset. They count only as a pair: "20" without
        // lines gives 80 x 24, not 20 x 24. Zero, trailing letters and absurdly large numbers are
        // refused in the same way.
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
        // Pixels can come only from the winsize, so each row that falls back to the texts or to 80
        // x 24 expects 0.
        EXPECT_EQ(t.px_w, c.px_w);
    }
}

TEST(ViewerParts, KindByFirstBytes)
{
    using viewer::kind;
    // Builds the box that opens an ISO media file: a big-endian size of four bytes, the type, then
    // the brands. The size counts its own four bytes and the four of the type, so 16 bytes of
    // brands make 24. Only the last byte of the size is filled, which is enough for heads this
    // short.
    auto ftyp = [](const std::string &brands) {
        std::string b = std::string("\0\0\0", 3) + char(8 + brands.size()) + "ftyp" + brands;
        return b;
    };
    struct {
        // Heads with zero bytes inside are built with an explicit length; from a bare literal, the
        // RIFF ones would end after four bytes and test something else.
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
    // The length goes along with the pointer, so the empty head is a real case of zero bytes. The
    // kinds are compared as int so that a failure prints numbers.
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
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // checked below.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Null and 0 tell jpeg_mem_dest to allocate the buffer itself and to grow it as needed.
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // Picks its defaults by in_color_space, so the colour space must be set first.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w), 128);
    // jpeg_write_scanlines moves next_scanline on, which is what ends the loop. The same row of
    // mid grey serves for every line, as only the size of the picture matters here.
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    // Flushes the last data and stores the final address and length in buf and size; neither can
    // be relied on before this.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied before the free: destroying the compressor leaves the buffer to the caller.
    std::string s(reinterpret_cast<char *>(buf), size);
    free(buf);
    return s;
}

// The JPEG comes out at the smallest DCT scale that still covers the
// drawing's pixels: a 2048 x 1024 picture, 4 x 8 pixels a cell; turned by
// its EXIF orientation, judged on the picture as it stands.
TEST(ViewerParts, JpegAtTheSmallestScaleThatCovers)
{
    struct {
        int cols, rows;
        // For 20 columns the drawing needs 20 x 4 = 80 pixels. The 1/8 scale gives 256, and 256 /
        // 80 lets 3 whole pixels go into one, so 256 / 3 rounds up to 86. For 65 columns it needs
        // 260, just over 256, so the 1/4 scale is taken.
        int width;  // 256 = 1/8, 512 = 1/4, 1024 = 1/2, 2048 = whole; less
                    // when whole pixels of the scaled picture are averaged
        int orientation = 1;
    } cases[] = {{20, 10, 86}, {64, 32, 256}, {65, 33, 512}, {128, 64, 512},
                 {200, 100, 1024}, {300, 150, 2048}, {600, 300, 2048},
                 // Standing 1024 x 2048, 22 x 22 cells: 88 x 176 pixels.
                 {80, 22, 512}, {80, 22, 256, 6}, {80, 22, 256, 8}, {80, 22, 512, 3}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        std::string jpeg = pictures::with_orientation(encode_jpeg(2048, 1024), c.orientation);
        viewer::request r;
        r.cols = c.cols;
        r.rows = c.rows;
        // The cell's 10 x 20 decides how many cells the picture fills at its proportions; px_w and
        // px_h below decide how many pixels each of those cells needs.
        r.cell_w = 10;
        r.cell_h = 20;
        r.px_w = 4;
        r.px_h = 8;
        viewer::source src;
        // The stream reads straight from the string's memory, so jpeg has to stay alive and
        // unchanged until the file is closed.
        src.file = fmemopen(jpeg.data(), jpeg.size(), "rb");
        ASSERT_NE(src.file, nullptr);
        viewer::image img;
        std::string why;
        ASSERT_TRUE(viewer::decode_jpeg(src, r, img, why)) << why;
        std::fclose(src.file);
        // The need in the sides of the stored picture, before it is turned. At orientation 6 the
        // 88 x 176 pixels of the drawing become 176 x 88 here, which 256 x 128 covers.
        viewer::dims need = viewer::stored_need(r, 2048, 1024, c.orientation);
        EXPECT_EQ(img.width, c.width) << c.cols << "x" << c.rows << " needs " << need.width;
        EXPECT_GE(img.width, need.width);
        EXPECT_GE(img.height, need.height);
        // The full size stays that of the stored picture, whatever the scale and the orientation.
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
            // The largest value is 16 x 15 = 240, so each pixel has a red of its own that fits in
            // a byte.
            rows[y][x * 4] = std::uint8_t(16 * (x + 4 * y));
            rows[y][x * 4 + 3] = 255;
        }
    viewer::image down, up;
    viewer::shrinker a(4, 4, 2, 2), b(4, 4, 2, 2);
    // One shrinker is fed from the top down and the other from the bottom up, as pictures stored
    // upside down would come.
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
    // The bottom-right pixel, at byte (1 x 2 + 1) x 4 = 12: 160, 176, 224 and 240 average to 200.
    EXPECT_EQ(down.rgba[(1 * 2 + 1) * 4], (16 * 10 + 16 * 11 + 16 * 14 + 16 * 15) / 4);

    viewer::shrinker part(4, 4, 2, 2);
    // Only half of the top output row's source arrives. The sum must be divided by the pixels
    // seen, 2, and not by the 4 expected, which would darken 8 to 4.
    part.add_row(0, rows[0].data());
    viewer::image half;
    part.finish(half);
    EXPECT_EQ(half.rgba[0], 8);                 // (0 + 16) / 2 from row 0 alone
    EXPECT_EQ(half.rgba[(1 * 2) * 4 + 3], 0);   // the bottom rows: black, clear

    // Shrinking goes by whole source pixels and never below the size asked for: 6000 / 552 is
    // 10.9, so 10 go into one and 600 remain. 750 / 552 is under 2, so the picture keeps its size.
    EXPECT_EQ(viewer::shrink_size(6000, 4000, {552, 368}).width, 600);
    EXPECT_EQ(viewer::shrink_size(750, 500, {552, 368}).width, 750);
}

}  // namespace
