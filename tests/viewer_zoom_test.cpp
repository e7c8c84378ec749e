// vpic.exe's view at 100%: /z CX,CY draws one pixel of the picture to each
// pixel of the screen, the part around the centre that the terminal holds,
// whatever way the picture is turned; in symbols, the same part.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/pictures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string vpic = MARKVIEW_VPIC;
using env_list = std::vector<std::pair<std::string, std::string>>;

// A terminal of 8 x 6 cells of 10 x 20 pixels: the picture has 8 x 4 of
// them, 80 x 80 pixels.
const env_list kitty = {{"TERM", "xterm-kitty"}, {"MARKVIEW_GRAPHICS", "kitty"}, {"MARKVIEW_CELL", "10x20"},
                        {"COLUMNS", "8"},        {"LINES", "6"}};
const env_list symbols = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"MARKVIEW_GRAPHICS", "symbols"},
                          {"MARKVIEW_CELL", "10x20"}, {"COLUMNS", "8"},         {"LINES", "6"}};

harness::run_result view(const std::vector<std::string> &args, env_list env)
{
    harness::run_opts o;
    o.program = vpic;
    o.args = args;
    o.exact_env = true;
    env.emplace_back("PATH", "/usr/bin:/bin");
    o.env = env;
    o.input = "keys";
    return harness::run(o);
}

struct picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t *p = &rgb[(std::size_t(y) * width + x) * 3];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
};

// A binary PPM: "P6 W H 255" and the pixels.
std::string ppm(int w, int h, std::uint32_t (*colour)(int x, int y))
{
    std::string s = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = colour(x, y);
            s += char(c >> 16);
            s += char(c >> 8);
            s += char(c);
        }
    return s;
}

picture read_ppm(const std::string &s)
{
    picture p;
    int max = 0, used = 0;
    if (std::sscanf(s.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3 || max != 255)
        return {};
    p.rgb.assign(s.begin() + used + 1, s.end());
    if (p.rgb.size() != std::size_t(p.width) * p.height * 3)
        return {};
    return p;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The bytes of one chunk of base64.
std::vector<std::uint8_t> unbase64(const std::string &text)
{
    std::vector<std::uint8_t> bytes;
    unsigned bits = 0;
    int have = 0;
    for (char c : text) {
        int v = base64_value(c);
        if (v < 0)
            break;  // the padding
        bits = bits << 6 | unsigned(v);
        if ((have += 6) >= 8) {
            have -= 8;
            bytes.push_back(std::uint8_t(bits >> have));
        }
    }
    return bytes;
}

// The picture of the kitty graphics commands in out: the size its first
// command gives (s=, v=), the pixels of its chunks (RGB with f=24, else
// RGBA), each in base64.
picture kitty_picture(const std::string &out)
{
    picture p;
    int format = 32;
    std::vector<std::uint8_t> rgba;
    for (std::size_t at = 0; (at = out.find("\033_G", at)) != std::string::npos;) {
        std::size_t end = out.find("\033\\", at);
        if (end == std::string::npos)
            break;
        std::string cmd = out.substr(at + 3, end - at - 3);
        std::size_t semi = cmd.find(';');
        std::string keys = "," + cmd.substr(0, semi);
        if (keys.find(",a=T") != std::string::npos) {
            std::sscanf(keys.c_str() + keys.find(",s="), ",s=%d", &p.width);
            std::sscanf(keys.c_str() + keys.find(",v="), ",v=%d", &p.height);
            if (keys.find(",f=") != std::string::npos)
                std::sscanf(keys.c_str() + keys.find(",f="), ",f=%d", &format);
        }
        if (semi != std::string::npos) {
            auto chunk = unbase64(cmd.substr(semi + 1));
            rgba.insert(rgba.end(), chunk.begin(), chunk.end());
        }
        at = end + 2;
    }
    std::size_t n = format == 24 ? 3 : 4;
    if (p.width <= 0 || rgba.size() != std::size_t(p.width) * p.height * n)
        return {};
    for (std::size_t i = 0; i < rgba.size(); i += n)
        p.rgb.insert(p.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return p;
}

// Where a view of `length` pixels of a side of `side` pixels starts for a
// centre in thousandths: centred there, within the picture.
int view_start(int side, int length, int centre)
{
    int start = (centre * side + 500) / 1000 - length / 2;
    return start < 0 ? 0 : start > side - length ? side - length : start;
}

struct ViewerZoom : ::testing::Test {
    harness::temp_dir dir;

    // Runs ImageMagick's convert with args in dir.
    void convert(const std::vector<std::string> &args)
    {
        harness::run_opts o;
        o.program = "/bin/sh";
        o.cwd = dir.path;
        o.args = {"-c", "exec convert \"$@\"", "convert"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        auto r = harness::run(o);
        ASSERT_EQ(r.status, 0) << "ImageMagick's convert (Debian package imagemagick): " << r.err;
    }
};

// Whether the view of the picture at path around centre, drawn in kitty
// mode, is exactly the part of want (the upright picture) around it.
void expect_view(const std::string &path, const char *centre, const picture &want)
{
    SCOPED_TRACE(centre);
    auto r = view({"/a", "/r", "/z", centre, path}, kitty);
    ASSERT_EQ(r.status, 0) << r.err;
    picture got = kitty_picture(r.out);
    ASSERT_EQ(got.width, 80);
    ASSERT_EQ(got.height, 80);
    EXPECT_NE(r.out.find(",c=8,r=4"), std::string::npos) << "not one cell for 10 x 20 pixels";
    int cx, cy;
    ASSERT_EQ(std::sscanf(centre, "%d,%d", &cx, &cy), 2);
    int x0 = view_start(want.width, 80, cx), y0 = view_start(want.height, 80, cy);
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            wrong += got.at(x, y) != want.at(x0 + x, y0 + y);
    EXPECT_EQ(wrong, 0) << "top left " << std::hex << got.at(0, 0) << ", wanted " << want.at(x0, y0);
}

const char *const centres[] = {"500,500", "250,750", "0,1000", "1000,0", "730,270"};

// Every pixel its own colour: red the column, green the row.
std::uint32_t coordinates(int x, int y) { return std::uint32_t(x) << 16 | std::uint32_t(y) << 8 | 0x32; }

TEST_F(ViewerZoom, EachPixelOfThePartAroundTheCentreTurnedAsExifSays)
{
    dir.file("stored.ppm", ppm(160, 120, coordinates));
    const char *orients[] = {"TopLeft",  "TopRight",  "BottomRight", "BottomLeft",
                             "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        std::string tif = "o" + std::to_string(o) + ".tif", upright = "u" + std::to_string(o) + ".ppm";
        convert({"stored.ppm", "-orient", orients[o - 1], tif});
        convert({tif, "-auto-orient", upright});
        picture want = read_ppm(harness::slurp(dir.path + "/" + upright));
        ASSERT_EQ(want.width, o >= 5 ? 120 : 160);
        for (const char *centre : centres)
            expect_view(dir.path + "/" + tif, centre, want);
    }
}

// A JPEG keeps the part alone as it is read: the same pixels as the whole
// picture decoded (here by ImageMagick), in both of the usual samplings,
// turned as its EXIF says, or, as a RAW file's preview, as the camera was
// held.
TEST_F(ViewerZoom, AJpegCutAsItIsRead)
{
    dir.file("stored.ppm", ppm(160, 120, coordinates));
    for (const char *sampling : {"1x1", "2x2"}) {
        convert({"stored.ppm", "-quality", "95", "-sampling-factor", sampling, std::string("s") + sampling + ".jpg"});
        const std::string jpeg = harness::slurp(dir.path + "/s" + sampling + ".jpg");
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(sampling) + ", orientation " + std::to_string(o));
            std::string name = std::string(sampling) + "o" + std::to_string(o);
            dir.file(name + ".jpg", pictures::with_orientation(jpeg, o));
            dir.file(name + ".dng", pictures::make_dng(jpeg, o));
            convert({name + ".jpg", "-auto-orient", name + ".ppm"});
            picture want = read_ppm(harness::slurp(dir.path + "/" + name + ".ppm"));
            ASSERT_EQ(want.width, o >= 5 ? 120 : 160);
            // Of a DNG, the turns LibRaw tells.
            bool dng = o == 1 || o == 3 || o == 6 || o == 8;
            for (const char *centre : centres) {
                expect_view(dir.path + "/" + name + ".jpg", centre, want);
                if (dng)
                    expect_view(dir.path + "/" + name + ".dng", centre, want);
            }
        }
    }
}

TEST_F(ViewerZoom, APictureSmallerThanTheScreenInWholeCells)
{
    // 35 x 200: across, three whole cells of it, from the middle; down, the
    // 80 pixels around the centre.
    dir.file("narrow.ppm", ppm(35, 200, coordinates));
    convert({"narrow.ppm", "narrow.png"});
    auto r = view({"/a", "/r", "/z", "500,500", dir.path + "/narrow.png"}, kitty);
    ASSERT_EQ(r.status, 0) << r.err;
    picture got = kitty_picture(r.out);
    ASSERT_EQ(got.width, 30);
    ASSERT_EQ(got.height, 80);
    EXPECT_EQ(got.at(0, 0), coordinates(3, 60));
    EXPECT_EQ(got.at(29, 79), coordinates(32, 139));
}

TEST_F(ViewerZoom, SymbolsShowTheSamePart)
{
    // Blocks of one cell each, 10 x 20 pixels: each cell drawn is one block,
    // in its colour.
    dir.file("blocks.ppm", ppm(200, 200, [](int x, int y) {
        return std::uint32_t(12 * (x / 10)) << 16 | std::uint32_t(25 * (y / 20)) << 8 | 128u;
    }));
    convert({"blocks.ppm", "blocks.png"});
    auto r = view({"/a", "/r", "/z", "600,400", dir.path + "/blocks.png"}, symbols);
    ASSERT_EQ(r.status, 0) << r.err;
    // The view starts at (80, 40): block 8 across, 2 down.
    std::vector<std::string> rows;
    std::string out = r.out.substr(r.out.rfind("\033[2J") + 4);
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(out.substr(at, nl - at));
    ASSERT_EQ(rows.size(), 5u);  // four of the picture, the caption
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE("row " + std::to_string(j));
        std::vector<std::uint32_t> seen;
        for (std::size_t at = 0; (at = rows[j].find("8;2;", at)) != std::string::npos; at += 4) {
            int rr, g, b;
            if (std::sscanf(rows[j].c_str() + at + 4, "%d;%d;%d", &rr, &g, &b) == 3)
                seen.push_back(std::uint32_t(rr) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), std::uint32_t(12 * 8) << 16 | std::uint32_t(25 * (2 + j)) << 8 | 128u);
        EXPECT_EQ(seen.back(), std::uint32_t(12 * 15) << 16 | std::uint32_t(25 * (2 + j)) << 8 | 128u);
    }
}

TEST_F(ViewerZoom, ACentreThatIsNoneIsAUsageError)
{
    dir.file("a.ppm", ppm(20, 20, coordinates));
    convert({"a.ppm", "a.png"});
    for (const char *centre : {"500", "500,", ",500", "1001,0", "0,1001", "-1,5", "5,5,5", "a,b", "500 ,500", ""}) {
        SCOPED_TRACE(centre);
        auto r = view({"/a", "/r", "/z", centre, dir.path + "/a.png"}, kitty);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
    auto r = view({"/z", dir.path + "/a.png"}, kitty);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
