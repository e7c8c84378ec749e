// vpic.exe on what cameras and phones write: what the camera recorded shown
// after the name, each picture bounded by one budget.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/pictures.h"
#include "viewer/image.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using harness::slurp;
using harness::temp_dir;
using env_list = std::vector<std::pair<std::string, std::string>>;

const std::string clear = "\033[H\033[2J";

// Runs vpic.exe in dir on file, with the environment env and a terminal of
// cols columns, in truecolour symbols.
harness::run_result view(const std::string &dir, const std::string &file, env_list env = {}, int cols = 200)
{
    harness::run_opts o;
    o.program = MARKVIEW_VPIC;
    o.args = {"/a", "/r", file};
    o.cwd = dir;
    o.exact_env = true;
    env.insert(env.end(), {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
                           {"COLUMNS", std::to_string(cols)}, {"LINES", "20"}});
    o.env = env;
    o.input = "keys for markview\n";
    return harness::run(o);
}

// The caption: the last line, after the clearing when nothing was drawn.
std::string caption(const std::string &out)
{
    std::string s = out;
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    s = s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
    return s.rfind(clear, 0) == 0 ? s.substr(clear.size()) : s;
}

std::string bytes(const std::string &path) { return ", " + std::to_string(slurp(path).size()) + " bytes"; }

// The colour each cell of the drawn rows shows, as the terminal would show
// it: for a blank its background, for a full block its foreground, the two
// swapped in reverse video; '?' for the cells of other symbols. Colours are
// told apart by the nearest of red (R), blue (B), lime (L) and yellow (Y).
std::vector<std::string> cell_colours(const std::string &out)
{
    struct rgb {
        int r = 0, g = 0, b = 0;
    };
    auto nearest = [](rgb c) {
        const std::pair<char, rgb> names[] = {{'R', {255, 0, 0}}, {'B', {0, 0, 255}}, {'L', {0, 255, 0}}, {'Y', {255, 255, 0}}};
        char best = '?';
        long least = -1;
        for (auto &[n, v] : names) {
            long d = long(c.r - v.r) * (c.r - v.r) + long(c.g - v.g) * (c.g - v.g) + long(c.b - v.b) * (c.b - v.b);
            if (least < 0 || d < least)
                least = d, best = n;
        }
        return best;
    };
    std::vector<std::string> rows(1);
    rgb fg, bg;
    bool reverse = false;
    std::size_t start = out.rfind(clear);
    for (std::size_t i = start == std::string::npos ? 0 : start + clear.size(); i < out.size();) {
        if (out[i] == '\033' && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t end = out.find_first_of("ABCDHJKm", i + 2);
            if (end == std::string::npos)
                break;
            if (out[end] == 'm') {
                std::vector<int> p;
                for (std::size_t at = i + 2; at < end;) {
                    p.push_back(std::atoi(out.c_str() + at));
                    at = out.find(';', at);
                    at = at == std::string::npos || at > end ? end : at + 1;
                }
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0)
                        fg = bg = {}, reverse = false;
                    else if (p[k] == 7)
                        reverse = true;
                    else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                        (p[k] == 38 ? fg : bg) = {p[k + 2], p[k + 3], p[k + 4]};
                        k += 4;
                    }
                }
            }
            i = end + 1;
        } else if (out[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else {
            std::size_t len = (unsigned char)out[i] < 0x80 ? 1 : (unsigned char)out[i] < 0xe0 ? 2 : (unsigned char)out[i] < 0xf0 ? 3 : 4;
            std::string glyph = out.substr(i, len);
            rgb shown_fg = reverse ? bg : fg, shown_bg = reverse ? fg : bg;
            rows.back() += glyph == " " ? nearest(shown_bg) : glyph == "\xe2\x96\x88" ? nearest(shown_fg) : '?';
            i += len;
        }
    }
    if (!rows.empty() && rows.back().empty())
        rows.pop_back();
    if (!rows.empty())
        rows.pop_back();  // the caption
    return rows;
}

// The colours at the picture's corners, top left, top right, bottom left,
// bottom right, one cell in from each edge.
std::string corners(const std::string &out)
{
    std::vector<std::string> rows = cell_colours(out);
    if (rows.size() < 4 || rows[1].size() < 4 || rows[rows.size() - 2].size() < 4)
        return "no picture";
    const std::string &top = rows[1], &bottom = rows[rows.size() - 2];
    return {top[1], top[top.size() - 2], bottom[1], bottom[bottom.size() - 2]};
}

// Pictures of 64 x 32 in every format, made once with ImageMagick; those
// named shot.* carry a camera's EXIF, written by exiftool.
class ViewerFiles : public ::testing::Test {
protected:
    static temp_dir *dir;
    static std::string at(const std::string &name) { return dir->path + "/" + name; }

    static void SetUpTestSuite()
    {
        dir = new temp_dir;
        harness::run_result r = harness::sh_in(
            dir->path, "for f in png jpg gif webp tiff bmp heic avif; do"
                       " convert -size 64x32 xc:red -fill blue -draw 'rectangle 32,0 63,31' two.$f || exit;"
                       " cp two.$f shot.$f; done;"
                       " exiftool -q -overwrite_original -Make='NIKON CORPORATION' -Model='NIKON D750'"
                       " -ExposureTime=1/250 -FNumber=2.8 -ISO=400 -FocalLength=56"
                       " -DateTimeOriginal='2025:06:01 14:03:07' shot.jpg shot.tiff shot.png shot.webp shot.heic"
                       " shot.avif");
        ASSERT_EQ(r.status, 0) << "ImageMagick's convert and exiftool (Debian packages imagemagick, "
                                  "libimage-exiftool-perl): "
                               << r.err;
        // A 48 x 32 picture, red, blue, lime and yellow from the top left,
        // stored for each orientation o as the camera would store it, so
        // that turned by o it stands so again: o.N.png, o.N.jpg without EXIF.
        r = harness::sh_in(
            dir->path, "convert -size 48x32 xc:red -fill blue -draw 'rectangle 24,0 47,15' -fill lime"
                       " -draw 'rectangle 0,16 23,31' -fill yellow -draw 'rectangle 24,16 47,31' upright.png &&"
                       " set -- '' -flop '-rotate 180' -flip -transpose '-rotate 270' -transverse '-rotate 90' &&"
                       " for o in 1 2 3 4 5 6 7 8; do convert upright.png $1 o.$o.png &&"
                       " for f in jpg tiff heic avif; do convert o.$o.png o.$o.$f || exit; done;"
                       " convert o.$o.png -define webp:lossless=true o.$o.webp &&"
                       " mkdir -p exif && cp o.$o.jpg o.$o.tiff o.$o.png o.$o.webp exif/ &&"
                       " printf -- '-Orientation#=%s\\n-overwrite_original\\n-q\\nexif/o.%s.jpg\\nexif/o.%s.tiff\\n"
                       "exif/o.%s.png\\nexif/o.%s.webp\\n-execute\\n' $o $o $o $o $o >> args; shift; done &&"
                       " exiftool -@ args");
        ASSERT_EQ(r.status, 0) << r.err;
        // Noise, which no format makes small: each file's bytes spread over
        // all of its rows.
        r = harness::sh_in(dir->path,
                           "for f in jpg png gif bmp; do convert -size 256x256 xc: +noise Random noise.$f || exit; done");
        ASSERT_EQ(r.status, 0) << r.err;
        dir->file("shot.dng", pictures::make_dng(slurp(at("two.jpg"))));
        r = harness::sh_in(dir->path, "exiftool -q -overwrite_original -ExposureTime=1/250 -FNumber=2.8 -ISO=400"
                                      " -FocalLength=56 -DateTimeOriginal='2025:06:01 14:03:07' shot.dng");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
};
temp_dir *ViewerFiles::dir = nullptr;

// After the name, what tells the frames of a burst apart: the time, the
// camera, shutter, aperture, ISO and focal length, then the size; what does
// not fit is dropped from the right.
TEST_F(ViewerFiles, ShootingDataAfterTheName)
{
    const struct {
        std::string file, kind;
        std::string shot = "  2025-06-01 14:03:07  NIKON D750  1/250 s  f/2.8  ISO 400  56 mm  64x32";
    } cases[] = {
        {"shot.jpg", "JPEG image"},
        {"shot.tiff", "TIFF image"},
        {"shot.png", "PNG image"},
        {"shot.webp", "WebP image"},
        {"shot.heic", "HEIF image"},
        {"shot.avif", "AVIF image"},
        // Read by LibRaw, which names the camera its own way; the size as the camera held it.
        {"shot.dng", "camera RAW image", "  2025-06-01 14:03:07  Canon EOS 5D  1/250 s  f/2.8  ISO 400  56 mm  32x64"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        harness::run_result r = view(dir->path, c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string whole = c.file + ": " + c.kind + c.shot + bytes(at(c.file));
        EXPECT_EQ(caption(r.out), whole);
        r = view(dir->path, c.file, {}, int(whole.find("  ISO")) + 1);
        EXPECT_EQ(caption(r.out), whole.substr(0, whole.find("  ISO")));
    }
    // Nothing recorded: the caption as ever.
    harness::run_result r = view(dir->path, "two.jpg");
    EXPECT_EQ(caption(r.out), "two.jpg: JPEG image, 64x32" + bytes(at("two.jpg")));
}

// Every carrier of an orientation, all eight orientations: EXIF in JPEG
// (after an XMP block too), TIFF's tag, PNG's eXIf chunk, WebP's EXIF
// chunk, HEIF's turns and mirrors (irot, imir), a DNG's orientation as
// LibRaw turns it. Each picture stands upright, its size as it stands.
TEST_F(ViewerFiles, EightOrientationsInEveryCarrier)
{
    // The HEIF properties that stand a picture stored as for o upright.
    const std::vector<std::pair<std::string, int>> heif[9] = {
        {}, {}, {{"imir", 1}}, {{"irot", 2}}, {{"imir", 0}}, {{"irot", 3}, {"imir", 1}}, {{"irot", 3}},
        {{"irot", 3}, {"imir", 0}}, {{"irot", 1}}};
    for (int o = 1; o <= 8; ++o) {
        const std::string n = std::to_string(o);
        std::vector<std::string> files = {"exif/o." + n + ".jpg", "exif/o." + n + ".tiff", "exif/o." + n + ".png",
                                          "exif/o." + n + ".webp"};
        files.push_back(dir->file("xmp." + n + ".jpg", pictures::with_orientation(slurp(at("o." + n + ".jpg")), o, true)));
        for (std::string f : {"heic", "avif"})
            files.push_back(dir->file("turned." + n + "." + f, pictures::with_transforms(slurp(at("o." + n + "." + f)), heif[o])));
        // The sensor as the preview is stored.
        files.push_back(dir->file("o." + n + ".dng", pictures::make_dng(slurp(at("o." + n + ".jpg")), o, o < 5 ? 48 : 32,
                                                                        o < 5 ? 32 : 48)));
        for (const std::string &f : files) {
            SCOPED_TRACE(f);
            harness::run_result r = view(dir->path, f);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(corners(r.out), "RBLY");
            std::string c = caption(r.out);
            EXPECT_NE(c.find("48x32, "), std::string::npos) << c;
        }
    }
}

// The libraries of a few formats are loaded for their files alone: LibRaw
// is asked only about TIFF-shaped files, libheif only about HEIF ones.
// The dynamic loader names what it loads and, at the end, what it unloads
// (LD_DEBUG), even what was loaded while LibRaw's messages went nowhere.
TEST_F(ViewerFiles, LoadsOnlyTheLibrariesItsFileNeeds)
{
    const struct {
        std::string file, loaded;  // of libraw, libtiff, libheif
    } cases[] = {
        {"two.jpg", ""},   {"two.png", ""}, {"two.gif", ""}, {"two.webp", ""}, {"two.bmp", ""},
        {"two.tiff", "libraw libtiff"}, {"shot.dng", "libraw"}, {"two.heic", "libheif"}, {"two.avif", "libheif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        harness::run_result r = view(dir->path, c.file, {{"LD_DEBUG", "files"}});
        ASSERT_EQ(r.status, 0);
        std::string loaded;
        for (std::string lib : {"libraw", "libtiff", "libheif"})
            if (r.err.find(lib + ".so") != std::string::npos)
                loaded += (loaded.empty() ? "" : " ") + lib;
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(caption(r.out).find("cannot"), std::string::npos) << caption(r.out);
    }
}

// Output that cannot be written fails the run, with a message: a full
// device, a pipe closed by its reader.
TEST_F(ViewerFiles, WriteErrorsFail)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed pipe" : "full device");
        harness::run_opts o;
        o.program = MARKVIEW_VPIC;
        o.args = {at("two.jpg")};
        o.exact_env = true;
        o.env = {{"TERM", "xterm-256color"}, {"COLUMNS", "80"}, {"LINES", "24"}};
        if (closed)
            o.stdout_closed = true;
        else
            o.stdout_path = "/dev/full";
        harness::run_result r = harness::run(o);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("vpic.exe: write error on stdout: ") +
                             (closed ? "Broken pipe" : "No space left on device") + "\n");
    }
}

// A file cut short (a card error) is drawn as far as it goes and says so
// (a TIFF, whose directory ImageMagick writes last, has nothing left to
// draw).
// A RAW file without a preview has its sensor data developed. A file cut
// short while it is read ends nothing: the caption says it changed.
TEST_F(ViewerFiles, DamagedFilesSaySo)
{
    for (std::string f : {"jpg", "png", "gif", "bmp"}) {
        SCOPED_TRACE(f);
        std::string whole = slurp(at("noise." + f));
        std::string cut = dir->file("cut." + f, whole.substr(0, whole.size() * 6 / 10));
        harness::run_result r = view(dir->path, cut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(caption(r.out).find(" image, cut short, 256x256, "), std::string::npos) << caption(r.out);
        EXPECT_GE(cell_colours(r.out).size(), 16u);
    }

    // Red sites lit on the left, blue ones on the right; turned, red on top.
    for (int o : {1, 6}) {
        SCOPED_TRACE(o);
        std::string raw = dir->file("sensor." + std::to_string(o) + ".dng", pictures::make_dng("", o));
        harness::run_result r = view(dir->path, raw);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(caption(r.out).find("camera RAW image  Canon EOS 5D  " + std::string(o == 1 ? "64x32" : "32x64")),
                  std::string::npos)
            << caption(r.out);
        EXPECT_EQ(corners(r.out), o == 1 ? "RBRB" : "RRBB");
    }

    char real[PATH_MAX];
    ASSERT_NE(realpath(dir->path.c_str(), real), nullptr);
    std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    for (std::string f : {"two.heic", "noise.jpg", "shot.dng", "two.webp"}) {
        SCOPED_TRACE(f);
        std::string whole = slurp(at(f));
        std::string copy = dir->file("changing." + f, whole);
        harness::run_result r =
            view(dir->path, copy,
                 {{"LD_PRELOAD", MARKVIEW_TRUNCATE_SHIM}, {"MARKVIEW_TEST_TRUNCATE", std::string(real) + "/changing." + f},
                  {"MARKVIEW_TEST_TRUNCATE_AT", std::to_string(whole.size() / 2)},
                  {"ASAN_OPTIONS", sanitizer + (sanitizer.empty() ? "" : ":") + "verify_asan_link_order=0"}});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(copy).size(), whole.size() / 2);  // the shim did its work
        EXPECT_NE(caption(r.out).find(", file changed while read"), std::string::npos) << caption(r.out);
    }
}

// The words for what a camera recorded, as the caption shows them.
TEST(ShotWords, AsCamerasShowThem)
{
    viewer::shot s;
    s.time = "2025:06:01 14:03:07";
    s.make = "NIKON CORPORATION";
    s.model = "NIKON D750 ";
    s.exposure = 0.004;
    s.fnumber = 2.8;
    s.iso = 400;
    s.focal_length = 56;
    EXPECT_EQ(viewer::shot_words(s),
              (std::vector<std::string>{"2025-06-01 14:03:07", "NIKON D750", "1/250 s", "f/2.8", "ISO 400", "56 mm"}));
    EXPECT_EQ(viewer::shot_words(viewer::shot{}), std::vector<std::string>{});

    const struct {
        double exposure;
        std::string shown;
    } times[] = {{1.0 / 8000, "1/8000 s"}, {0.004, "1/250 s"}, {1.0 / 3, "1/3 s"}, {0.3, "1/3 s"},
                 {0.4, "0.4 s"},       {0.5, "0.5 s"},     {1, "1 s"},          {1.3, "1.3 s"},
                 {30, "30 s"}};
    for (const auto &t : times) {
        viewer::shot e;
        e.exposure = t.exposure;
        EXPECT_EQ(viewer::shot_words(e), std::vector<std::string>{t.shown}) << t.exposure;
    }
    const struct {
        std::string make, model, shown;
    } cameras[] = {{"Canon", "Canon EOS 5D", "Canon EOS 5D"},   {"SONY", "ILCE-7M3", "SONY ILCE-7M3"},
                   {"Apple", "iPhone 12", "Apple iPhone 12"}, {"OLYMPUS IMAGING CORP.", "E-M5", "OLYMPUS E-M5"},
                   {"nikon", "NIKON D750", "NIKON D750"},     {"", "X100V", "X100V"},
                   {"FUJIFILM ", "", "FUJIFILM"}};
    for (const auto &c : cameras) {
        viewer::shot e;
        e.make = c.make;
        e.model = c.model;
        EXPECT_EQ(viewer::shot_words(e), std::vector<std::string>{c.shown}) << c.make << "/" << c.model;
    }
    const struct {
        double fnumber, focal_length;
        std::vector<std::string> shown;
    } optics[] = {{8, 4.25, {"f/8", "4.2 mm"}}, {11, 10, {"f/11", "10 mm"}}, {1.4, 105.4, {"f/1.4", "105 mm"}}};
    for (const auto &o : optics) {
        viewer::shot e;
        e.fnumber = o.fnumber;
        e.focal_length = o.focal_length;
        EXPECT_EQ(viewer::shot_words(e), o.shown) << o.fnumber;
    }
    // A time that is no date is left out.
    for (std::string t : {"0000:00:00 00:00:00", "    :  :     :  :  ", "2025-06-01 14:03:07", "2025:06:01"}) {
        viewer::shot e;
        e.time = t;
        EXPECT_EQ(viewer::shot_words(e), std::vector<std::string>{}) << t;
    }
}

// Every decoder asks the one budget with the size its file declares, before
// it allocates: a picture of 2048 pixels is drawn at a budget of 2048 and
// refused at 2047, with its size in the caption.
TEST_F(ViewerFiles, EveryDecoderAsksTheBudget)
{
    dir->file("sensor.dng", pictures::make_dng("", 1));
    const struct {
        std::string file, kind, after;  // what follows the refusal
    } cases[] = {
        {"two.jpg", "JPEG image", ", 64x32"},  {"two.png", "PNG image", ", 64x32"},
        {"two.gif", "GIF image", ", 64x32"},   {"two.webp", "WebP image", ", 64x32"},
        {"two.tiff", "TIFF image", ", 64x32"}, {"two.bmp", "BMP image", ", 64x32"},
        {"two.heic", "HEIF image", ", 64x32"}, {"two.avif", "AVIF image", ", 64x32"},
        // A preview of 64 x 32, and the sensor data of a file without one.
        {"shot.dng", "camera RAW image", "  2025-06-01 14:03:07  Canon EOS 5D  1/250 s  f/2.8  ISO 400  56 mm  32x64"},
        {"sensor.dng", "camera RAW image", "  Canon EOS 5D  64x32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        harness::run_result r = view(dir->path, c.file, {{"MARKVIEW_MAX_PIXELS", "2047"}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(r.out.rfind(clear)), clear + c.file + ": " + c.kind + ", cannot decode: too large: over 2047 pixels" +
                                                        c.after + bytes(at(c.file)) + "\n");
        r = view(dir->path, c.file, {{"MARKVIEW_MAX_PIXELS", "2048"}});
        EXPECT_EQ(caption(r.out).find("cannot"), std::string::npos) << caption(r.out);
        EXPECT_GE(cell_colours(r.out).size(), 4u);  // drawn
    }
}

// Small files that declare more than any photo: each refused at once with
// the size it declares, or stopped when its time is up; nothing aborts,
// whatever size the terminal says it has.
TEST_F(ViewerFiles, BoundedWorkWhateverAFileDeclares)
{
    const std::string jpeg = slurp(at("two.jpg"));
    dir->file("huge.png", pictures::png_declaring(100000, 100000));
    dir->file("huge.gif", pictures::gif_bomb(65535, 65535).substr(0, 4096));
    dir->file("huge.tif", pictures::tiff_of_one_strip(60000, 60000));
    dir->file("huge.jpg", pictures::with_jpeg_size(jpeg, 65500, 65500));
    // libheif's limit of 2^28 pixels, from one tile of 128 x 128.
    harness::run_opts make;
    make.program = "/bin/sh";
    make.args = {"-c", "convert -size 128x128 xc:red tile.heic"};
    make.cwd = dir->path;
    ASSERT_EQ(harness::run(make).status, 0);
    dir->file("grid.heic", pictures::heif_grid(slurp(at("tile.heic")), 128));
    dir->file("grid4.heic", pictures::heif_grid(slurp(at("tile.heic")), 4));
    dir->file("bomb.gif", pictures::gif_bomb(16000, 16000));
    dir->file("big.jpg", pictures::with_jpeg_size(jpeg, 16000, 16000));
    const struct {
        std::string file, caption;  // how the caption begins
        int cols, rows;
    } cases[] = {
        {"huge.png", "huge.png: PNG image, cannot decode: too large: over 268435456 pixels, 100000x100000, ", 160, 46},
        {"huge.gif", "huge.gif: GIF image, cannot decode: too large: over 268435456 pixels, 65535x65535, ", 160, 46},
        {"huge.tif", "huge.tif: TIFF image, cannot decode: too large: over 268435456 pixels, 60000x60000, ", 160, 46},
        {"huge.jpg", "huge.jpg: JPEG image, cannot decode: too large: over 268435456 pixels, 65500x65500, ", 99999, 99999},
        {"grid.heic", "grid.heic: HEIF image, cannot decode: too large: would take ", 160, 46},
        // One tile for sixteen: drawn.
        {"grid4.heic", "grid4.heic: HEIF image, 512x512, ", 160, 46},
        // Allowed, and as long as the machine takes: drawn, or in part.
        {"bomb.gif", "bomb.gif: GIF image", 160, 46},
        {"big.jpg", "big.jpg: JPEG image", 99999, 99999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        harness::run_opts o;
        o.program = MARKVIEW_VPIC;
        o.args = {c.file};
        o.cwd = dir->path;
        o.exact_env = true;
        o.env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"COLUMNS", std::to_string(c.cols)},
                 {"LINES", std::to_string(c.rows)}};
        o.timeout_s = 30;
        harness::run_result r = harness::run(o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(caption(r.out).rfind(c.caption, 0), 0u) << caption(r.out);
        EXPECT_LE(cell_colours(r.out).size(), 500u);
    }
}

}  // namespace
