// What vpic.exe sends in kitty graphics, iTerm2 images and sixels, decoded
// back: as sharp as the terminal's pixels allow, alpha straight and opaque
// pictures sent opaque, through tmux's passthrough when markview says so,
// the last picture gone before the next, the cell's size markview learned.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/pty.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
const std::string vpic = MARKVIEW_VPIC;
using env_list = std::vector<std::pair<std::string, std::string>>;
using harness::slurp;
using harness::temp_dir;

// Runs vpic.exe on file with exactly the environment env (and PATH).
harness::run_result view(const std::string &file, env_list env)
{
    harness::run_opts o;
    o.program = vpic;
    o.args = {"/a", "/r", file};
    o.exact_env = true;
    env.emplace_back("PATH", "/usr/bin:/bin");
    o.env = env;
    o.input = "keys for markview\n";
    return harness::run(o);
}

// Runs a shell command line in dir; its exit code.
int sh(const std::string &dir, const std::string &line)
{
    harness::run_opts o;
    o.program = "/bin/sh";
    o.args = {"-c", line};
    o.cwd = dir;
    o.timeout_s = 60;
    o.env = {{"PATH", "/usr/bin:/bin"}};
    return harness::run(o).status;
}

std::string unbase64(std::string_view s)
{
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0) {
            bits = 0;  // padding ends a chunk
            continue;
        }
        acc = acc << 6 | std::uint32_t(v);
        if ((bits += 6) >= 8)
            out += char(acc >> (bits -= 8) & 0xff);
    }
    return out;
}

// A kitty picture: the first sequence's keys and the payload of all chunks.
struct kitty {
    int f = -1, s = -1, v = -1, c = -1, r = -1;
    std::string data;
    int chunks = 0;
};

int key_of(std::string_view control, std::string_view key)
{
    std::string k = std::string(key) + "=";
    for (std::size_t at = 0; at <= control.size();) {
        std::size_t end = std::min(control.find(',', at), control.size());
        if (control.substr(at, k.size()) == k)
            return std::atoi(std::string(control.substr(at + k.size(), end - at - k.size())).c_str());
        at = end + 1;
    }
    return -1;
}

kitty kitty_of(const std::string &out)
{
    kitty k;
    for (std::size_t at = 0; (at = out.find("\033_G", at)) != std::string::npos;) {
        std::size_t end = out.find("\033\\", at);
        if (end == std::string::npos)
            break;
        std::string_view seq(out.data() + at + 3, end - at - 3);
        std::size_t semi = seq.find(';');
        std::string_view control = seq.substr(0, semi);
        if (control.find("a=T") != std::string_view::npos) {
            k.f = key_of(control, "f");
            k.s = key_of(control, "s");
            k.v = key_of(control, "v");
            k.c = key_of(control, "c");
            k.r = key_of(control, "r");
        }
        if (semi != std::string_view::npos) {
            k.data += unbase64(seq.substr(semi + 1));
            ++k.chunks;
        }
        at = end + 2;
    }
    return k;
}

struct pixels {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

// A binary PPM as written by ImageMagick.
pixels read_ppm(const std::string &b)
{
    pixels p;
    int maxval = 0;
    int used = 0;
    if (std::sscanf(b.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &used) != 3 || maxval != 255)
        return {};
    std::size_t at = std::size_t(used) + 1, n = std::size_t(p.w) * p.h * 3;
    if (b.size() < at + n)
        return {};
    p.rgb.assign(b.begin() + long(at), b.begin() + long(at + n));
    return p;
}

// The picture vpic.exe sent in mode, as the terminal would show it on black.
pixels decoded(const std::string &out, const std::string &mode, const temp_dir &dir)
{
    pixels p;
    if (mode == "kitty") {
        kitty k = kitty_of(out);
        int n = k.f == 24 ? 3 : 4;
        if ((k.f != 24 && k.f != 32) || k.data.size() != std::size_t(k.s) * k.v * n)
            return p;
        p.w = k.s;
        p.h = k.v;
        for (std::size_t i = 0; i < k.data.size(); i += n)
            for (int c = 0; c < 3; ++c) {
                unsigned a = n == 4 ? (unsigned char)k.data[i + 3] : 255;
                p.rgb.push_back((unsigned char)(((unsigned char)k.data[i + c] * a + 127) / 255));
            }
        return p;
    }
    std::string file;
    if (mode == "iterm") {
        std::size_t at = out.find("\033]1337;File="), colon = out.find(':', at);
        std::size_t end = out.find('\a', colon);
        if (at == std::string::npos || colon == std::string::npos || end == std::string::npos)
            return p;
        dir.file("sent.tiff", unbase64(std::string_view(out).substr(colon + 1, end - colon - 1)));
        file = "sent.tiff";
    } else {
        std::size_t at = out.find("\033P"), end = out.find("\033\\", at);
        if (at == std::string::npos || end == std::string::npos)
            return p;
        dir.file("sent.six", out.substr(at, end + 2 - at));
        // ImageMagick writes a sixel picture's palette wrongly into a PPM.
        if (sh(dir.path, "convert sixel:sent.six sent.png") != 0)
            return p;
        file = "sent.png";
    }
    if (sh(dir.path, "convert " + file + " -background black -flatten -depth 8 ppm:sent.ppm") != 0)
        return p;
    return read_ppm(slurp(dir.path + "/sent.ppm"));
}

double psnr(const pixels &a, const pixels &b)
{
    if (a.rgb.empty() || a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size())
        return 0;
    double se = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        se += (double(a.rgb[i]) - b.rgb[i]) * (double(a.rgb[i]) - b.rgb[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.rgb.size()) / se);
}

// The pictures, made once with ImageMagick: a "photo" of fine detail, in
// JPEG and PNG; 8 x 4 of one colour at half alpha, in PNG and TIFF (whose
// reader multiplies the colour by alpha); a cut-out, opaque red on the
// left, clear on the right over black and over white; an opaque one.
class Pictures : public ::testing::Test {
protected:
    static temp_dir *dir;
    static std::string at(const std::string &name) { return dir->path + "/" + name; }

    static void SetUpTestSuite()
    {
        dir = new temp_dir;
        ASSERT_EQ(sh(dir->path,
                     "convert -seed 7 -size 2000x1200 plasma:fractal -stroke white -strokewidth 2"
                     " -draw 'line 0,0 2000,1200' -draw 'line 0,600 2000,620' -fill none -stroke black"
                     " -draw 'circle 1000,600 1000,1000' -quality 92 detail.jpg &&"
                     " convert detail.jpg detail.png &&"
                     " convert -size 8x4 'xc:rgba(200,100,50,0.5)' half.png &&"
                     " convert half.png -define tiff:alpha=unassociated half.tiff &&"
                     " for under in black white; do"
                     " convert -size 256x256 xc:$under -alpha set -channel A -evaluate set 0 +channel"
                     " -fill red -draw 'rectangle 0,0 100,255' PNG32:cut-256-$under.png &&"
                     " convert -size 40x40 xc:$under -alpha set -channel A -evaluate set 0 +channel"
                     " -fill red -draw 'rectangle 0,0 16,39' PNG32:cut-40-$under.png || exit; done &&"
                     " convert -size 64x32 xc:red -fill blue -draw 'rectangle 32,0 63,31' two.png"),
                  0)
            << "ImageMagick's convert (Debian package imagemagick)";
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
};
temp_dir *Pictures::dir = nullptr;

// 40 x 20 cells of 10 x 20 pixels for the picture (the caption and
// markview's line below).
const env_list box = {{"TERM", "xterm"}, {"COLUMNS", "40"}, {"LINES", "22"}};

env_list with(env_list env, const std::string &name, const std::string &value)
{
    env.emplace_back(name, value);
    return env;
}

// The detail survives: pictures are decoded at twice the pixels drawn and
// brought down by our own averaging, so they come out as close to
// ImageMagick's picture of the same pixels as the terminal's pixels allow
// (decoded at the pixels drawn, they lost 1 to 3 dB).
TEST_F(Pictures, AsSharpAsThePixelsAllow)
{
    struct {
        std::string file, mode;
        double at_least;
    } cases[] = {
        {"detail.jpg", "kitty", 41.8}, {"detail.png", "kitty", 41.8},  {"detail.jpg", "iterm", 41.8},
        {"detail.png", "iterm", 41.8}, {"detail.jpg", "sixels", 32.0}, {"detail.png", "sixels", 32.0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file + " " + c.mode);
        harness::run_result r = view(at(c.file), with(box, "MARKVIEW_GRAPHICS", c.mode));
        ASSERT_EQ(r.status, 0) << r.err;
        pixels got = decoded(r.out, c.mode, *dir);
        // 2000 x 1200 into 400 x 400 pixels: 40 x 12 cells.
        ASSERT_EQ(got.w, 400);
        ASSERT_EQ(got.h, 240);
        ASSERT_EQ(sh(dir->path, "convert " + c.file + " -resize '400x240!' -depth 8 ppm:reference.ppm"), 0);
        EXPECT_GE(psnr(got, read_ppm(slurp(at("reference.ppm")))), c.at_least);
    }
}

// Straight alpha from every decoder, colour weighted by alpha when brought
// down, and an opaque picture sent without alpha at all.
TEST_F(Pictures, AlphaIsStraightAndOpaqueIsOpaque)
{
    const env_list kitty_box = with(box, "MARKVIEW_GRAPHICS", "kitty");
    // One colour at half alpha, as PNG and as TIFF: the same pixels, the
    // colour as it was (libtiff hands it multiplied by alpha).
    kitty png = kitty_of(view(at("half.png"), kitty_box).out), tiff = kitty_of(view(at("half.tiff"), kitty_box).out);
    ASSERT_EQ(png.f, 32);
    ASSERT_FALSE(png.data.empty());
    EXPECT_EQ(tiff.f, 32);
    ASSERT_EQ(tiff.data.size(), png.data.size());
    const int want[4] = {200, 100, 50, 128};
    for (std::size_t i = 0; i < png.data.size(); ++i) {
        EXPECT_EQ((unsigned char)png.data[i], want[i % 4]) << i;
        // Multiplied by alpha in 8 bits and divided again: within 1.
        EXPECT_NEAR((unsigned char)tiff.data[i], (unsigned char)png.data[i], 1) << i;
    }

    // What lies under clear pixels changes nothing, in pixels or symbols,
    // brought down to 20 x 20 pixels: from 256 through the decoder's
    // shrinking and the last averaging, from 40 by the last averaging alone
    // (for symbols, by the shrinking alone).
    for (std::string size : {"256", "40"})
        for (std::string mode : {"kitty", "truecolor"}) {
            SCOPED_TRACE(size + " " + mode);
            env_list env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"COLUMNS", "5"},
                            {"LINES", "4"}, {"MARKVIEW_CELL", "4x10"}};
            if (mode == "kitty")
                env.emplace_back("MARKVIEW_GRAPHICS", "kitty");
            std::string black = view(at("cut-" + size + "-black.png"), env).out;
            std::string white = view(at("cut-" + size + "-white.png"), env).out;
            ASSERT_NE(black.find("\033["), std::string::npos);
            // The captions name the files: the rest must be the same.
            black = black.substr(0, black.rfind('\n', black.size() - 2));
            white = white.substr(0, white.rfind('\n', white.size() - 2));
            EXPECT_EQ(black, white);
            if (mode == "kitty") {
                kitty k = kitty_of(black);
                EXPECT_EQ(k.f, 32);
                EXPECT_EQ(k.s, 20);
            }
        }

    // Opaque: RGB, every pixel as it is (a cell of one pixel, room for all).
    const env_list whole = {{"TERM", "xterm"}, {"COLUMNS", "80"}, {"LINES", "40"}, {"MARKVIEW_CELL", "1x1"}};
    kitty two = kitty_of(view(at("two.png"), with(whole, "MARKVIEW_GRAPHICS", "kitty")).out);
    EXPECT_EQ(two.f, 24);
    ASSERT_EQ(two.s, 64);
    ASSERT_EQ(two.v, 32);
    ASSERT_EQ(two.data.size(), 64u * 32 * 3);
    EXPECT_EQ(two.data.substr(0, 3), "\xff\0\0"s);
    EXPECT_EQ(two.data.substr(two.data.size() - 3), "\0\0\xff"s);
    // iTerm2's file holds three samples a pixel, sixels every pixel.
    for (std::string mode : {"iterm", "sixels"}) {
        SCOPED_TRACE(mode);
        pixels p = decoded(view(at("two.png"), with(whole, "MARKVIEW_GRAPHICS", mode)).out, mode, *dir);
        ASSERT_EQ(p.w, 64);
        ASSERT_EQ(p.h, 32);
        EXPECT_EQ(std::string(p.rgb.begin(), p.rgb.begin() + 3), "\xff\0\0"s);
        EXPECT_EQ(std::string(p.rgb.end() - 3, p.rgb.end()), "\0\0\xff"s);
    }
    if (sh(dir->path, "printf '%s' \"$(identify -format '%[channels]' sent.tiff)\" > channels") == 0) {
        EXPECT_EQ(slurp(at("channels")), "srgb");
    }
}

// The bytes that reached the terminal from out, had tmux passed them on:
// each passthrough opened up, its doubled ESCs single again. Fails the test
// when one would be too long for tmux or something is left unwrapped.
std::string through_tmux(const std::string &out)
{
    std::string seen;
    const std::string open = "\033Ptmux;";
    for (std::size_t at = 0; at < out.size();) {
        std::size_t start = out.find(open, at);
        std::string_view plain(out.data() + at, (start == std::string::npos ? out.size() : start) - at);
        // Outside, only what tmux itself draws: no picture.
        EXPECT_EQ(plain.find("\033_"), std::string_view::npos);
        EXPECT_EQ(plain.find("\033P"), std::string_view::npos);
        EXPECT_EQ(plain.find("\033]1337"), std::string_view::npos);
        seen += plain;
        if (start == std::string::npos)
            break;
        std::size_t i = start + open.size(), from = i;
        for (; i + 1 < out.size(); ++i) {
            if (out[i] != '\033')
                continue;
            if (out[i + 1] == '\033') {
                seen += out.substr(from, i - from + 1);
                from = ++i + 1;
            } else if (out[i + 1] == '\\') {
                break;
            } else {
                ADD_FAILURE() << "a lone ESC in a passthrough at " << i;
            }
        }
        EXPECT_LT(i + 2 - start, std::size_t(1) << 20) << "longer than tmux takes";
        seen += out.substr(from, i - from);
        at = i + 2;
    }
    return seen;
}

// Markview found tmux's passthrough: every picture sequence goes through it,
// and the terminal outside gets exactly what it would without tmux.
TEST_F(Pictures, ThroughTmuxPassthrough)
{
    struct {
        std::string mode, file;
        int cells;  // a big sixel picture comes in several pieces
    } cases[] = {{"kitty", "detail.png", 20}, {"sixels", "two.png", 20}, {"iterm", "two.png", 20},
                 {"sixels", "detail.png", 48}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode + " " + c.file);
        env_list env = {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-1/default,1,0"},
                        {"COLUMNS", std::to_string(c.cells * 4)}, {"LINES", std::to_string(c.cells + 2)},
                        {"MARKVIEW_GRAPHICS", c.mode}};
        std::string plain = view(at(c.file), env).out;
        std::string wrapped = view(at(c.file), with(env, "MARKVIEW_PASSTHROUGH", "tmux")).out;
        ASSERT_NE(plain, wrapped);
        EXPECT_EQ(through_tmux(wrapped), plain);
        if (c.cells == 48) {
            std::size_t pieces = 0;
            for (std::size_t at = 0; (at = wrapped.find("\033Ptmux;", at)) != std::string::npos; ++at)
                ++pieces;
            EXPECT_GT(pieces, 1u);
        }
    }
    // Without markview's word, or with another, inside tmux: symbols.
    for (std::string word : {"", "screen", "TMUX"}) {
        harness::run_result r = view(at("two.png"), {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-1/default,1,0"},
                                                     {"MARKVIEW_PASSTHROUGH", word}});
        EXPECT_EQ(r.out.find("\033Ptmux;"), std::string::npos) << word;
        EXPECT_NE(r.out.find("8;5;"), std::string::npos) << word;
    }
}

// The cell's size markview learned, where the terminal says none; values
// it cannot be are passed over.
TEST_F(Pictures, CellSizeFromMarkview)
{
    struct {
        std::string cell;
        int s, v;
    } cases[] = {
        // The 64 x 32 picture at its own size, in whole cells.
        {"5x10", 13 * 5, 3 * 10}, {"10x20", 6 * 10, 2 * 20},
        // 10 x 20 when markview's word cannot be a cell.
        {"0x20", 60, 40}, {"10x", 60, 40}, {"99999999x2", 60, 40}, {"-5x10", 60, 40}, {"5x10x", 60, 40},
        {"", 60, 40},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.cell);
        harness::run_result r = view(at("two.png"), with(with(box, "MARKVIEW_GRAPHICS", "kitty"), "MARKVIEW_CELL", c.cell));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.signal, 0);
        kitty k = kitty_of(r.out);
        EXPECT_EQ(k.s, c.s);
        EXPECT_EQ(k.v, c.v);
    }
}

// In a review, the last picture goes before the next is drawn: kitty's
// pictures deleted (and their pixels freed), the screen cleared under
// sixels; through tmux's passthrough when markview says so.
TEST_F(Pictures, TheLastPictureGoesBeforeTheNext)
{
    const std::string wrap = "\033Ptmux;\033";
    struct {
        std::string mode, passthrough, gone, picture;
    } cases[] = {
        {"kitty", "", "\033_Ga=d,d=A,q=2\033\\", "\033_Ga=T,"},
        {"kitty", "tmux", wrap + "\033_Ga=d,d=A,q=2\033\033\\\033\\", wrap + "\033_Ga=T,"},
        {"sixels", "", "\033[H\033[2J", "\033P0;1;0q"},
        {"sixels", "tmux", "\033[H\033[2J", wrap + "\033P0;1;0q"},
        {"iterm", "", "\033[H\033[2J", "\033]1337;File="},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode + " " + c.passthrough);
        std::string out = dir->path + "/list";
        std::vector<std::string> words = {MARKVIEW_BIN, at("two.png"), at("half.png")};
        pty_child p = pty_start([&] {
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("TERM", "xterm-256color", 1);
            setenv("MARKVIEW_GRAPHICS", c.mode.c_str(), 1);
            if (!c.passthrough.empty())
                setenv("MARKVIEW_PASSTHROUGH", c.passthrough.c_str(), 1);
            return pty_exec(out, words, 80);
        });
        std::size_t seen = pty_wait_text(p, "two.png: PNG image");
        ASSERT_NE(seen, std::string::npos) << p.screen;
        ASSERT_TRUE(pty_wait_keymode(p));
        pty_send(p, "\r");
        ASSERT_NE(pty_wait_text(p, "half.png: PNG image", seen), std::string::npos) << p.screen;
        ASSERT_TRUE(pty_wait_keymode(p));
        pty_send(p, "\033");
        int status = pty_wait_exit(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Every picture comes after the last one went.
        const std::string &screen = p.screen;
        std::size_t pictures = 0, from = 0;
        for (std::size_t at; (at = screen.find(c.picture, from)) != std::string::npos; from = at + 1) {
            std::size_t gone = screen.rfind(c.gone, at);
            EXPECT_NE(gone, std::string::npos);
            if (pictures > 0 && gone != std::string::npos) {
                EXPECT_GT(gone, screen.rfind(c.picture, at - 1)) << "picture " << pictures;
            }
            ++pictures;
        }
        EXPECT_EQ(pictures, 2u);
        pty_close(p);
    }
}

}  // namespace
