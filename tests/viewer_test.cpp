// The default viewer vpic.exe, run as markview runs it: every format from
// small pictures made here, turned as EXIF says, fitted to the terminal, in
// the mode the environment asks for; damaged files, files it cannot read and
// wrong command lines; and markview finding it beside itself.
#include <gtest/gtest.h>

#include "tests/support/drawn.h"
#include "tests/support/harness.h"
#include "tests/support/pictures.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string vpic = MARKVIEW_VPIC;
const std::string clear = "\033[H\033[2J";

using harness::slurp;
using harness::temp_dir;

// Runs vpic.exe with args and exactly the environment env.
harness::run_result view(const std::vector<std::string> &args, std::vector<std::pair<std::string, std::string>> env,
                         harness::run_opts o = {})
{
    o.program = vpic;
    o.args = args;
    o.exact_env = true;
    env.emplace_back("PATH", "/usr/bin:/bin");
    o.env = env;
    if (o.input.empty())
        o.input = "keys for markview\n";
    return harness::run(o);
}

// Runs vpic.exe as view does, with a terminal rows x cols as its standard
// output; the result's out is what the terminal showed, its CRs taken out.
harness::run_result view_at_terminal(unsigned short rows, unsigned short cols, const std::vector<std::string> &args,
                                     std::vector<std::pair<std::string, std::string>> env, harness::run_opts o = {})
{
    int master, slave;
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        harness::run_result failed;
        failed.err = "no pseudo-terminal";
        return failed;
    }
    o.stdout_fd = slave;
    harness::run_result r = view(args, std::move(env), o);
    close(slave);
    char buf[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 2000) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, std::size_t(n));
    }
    close(master);
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    return r;
}

const std::vector<std::pair<std::string, std::string>> truecolor = {
    {"TERM", "xterm-256color"}, {"COLUMNS", "200"}, {"LINES", "20"}, {"COLORTERM", "truecolor"}};

// The lines of out, without the escape sequences of colours.
std::vector<std::string> lines(const std::string &out)
{
    std::vector<std::string> v;
    std::string cur;
    for (char c : out) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        v.push_back(cur);
    return v;
}

// The caption: the last line, after the clearing when nothing was drawn.
std::string last_line(const std::string &out)
{
    auto v = lines(out);
    std::string s = v.empty() ? "" : v.back();
    return s.rfind(clear, 0) == 0 ? s.substr(clear.size()) : s;
}

// The cells a drawn row shows: characters once the escape sequences are out.
int cells(const std::string &row)
{
    int n = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\033') {
            while (i < row.size() && !std::isalpha((unsigned char)row[i]) && row[i] != 'm')
                ++i;
            continue;
        }
        if (((unsigned char)row[i] & 0xc0) != 0x80)
            ++n;
    }
    return n;
}

using drawn::colours;
using drawn::rgb;

bool reddish(rgb c) { return c.r > 180 && c.g < 90 && c.b < 90; }
bool bluish(rgb c) { return c.b > 180 && c.r < 90 && c.g < 90; }

// The picture's rows of out: between the clearing and the caption.
std::vector<std::string> picture_rows(const std::string &out)
{
    auto v = lines(out.substr(out.rfind(clear) == std::string::npos ? 0 : out.rfind(clear) + clear.size()));
    if (!v.empty())
        v.pop_back();
    return v;
}

// Small pictures of each format, made once (pictures.h: 64 x 32, the left
// half red, the right half blue), a tall one and an animated GIF.
class Viewer : public ::testing::Test {
protected:
    static temp_dir *dir;
    static std::string at(const std::string &name) { return dir->path + "/" + name; }

    static void SetUpTestSuite()
    {
        dir = new temp_dir;
        harness::run_result r =
            harness::sh_in(dir->path, "convert -size 100x400 xc:green tall.png &&"
                                      " convert -size 64x32 xc:red -fill blue -draw 'rectangle 32,0 63,31' -delay 10"
                                      " \\( -size 64x32 xc:yellow \\) animated.gif");
        ASSERT_EQ(r.status, 0) << "ImageMagick's convert (Debian package imagemagick): " << r.err;
        ASSERT_EQ(pictures::make_two(dir->path), "");
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
};
temp_dir *Viewer::dir = nullptr;

TEST_F(Viewer, DrawsEachFormat)
{
    struct {
        std::string file, kind, size;
        bool turned;  // the DNG's preview stands a quarter turned
    } cases[] = {
        {"two.png", "PNG image", ", 64x32", false},   {"two.jpg", "JPEG image", ", 64x32", false},
        {"two.gif", "GIF image", ", 64x32", false},   {"animated.gif", "GIF image", ", 64x32", false},
        {"two.webp", "WebP image", ", 64x32", false}, {"two.tiff", "TIFF image", ", 64x32", false},
        {"two.bmp", "BMP image", ", 64x32", false},   {"two.heic", "HEIF image", ", 64x32", false},
        {"two.avif", "AVIF image", ", 64x32", false},
        {"two.dng", "camera RAW image", "  Canon EOS 5D  32x64", true},  // the camera, then the size
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Named for another format: the first bytes decide.
        std::string path = at(c.file);
        harness::run_result r = view({"/a", "/r", path}, truecolor);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(clear, 0), 0u);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(last_line(r.out), path + ": " + c.kind + c.size + ", " + std::to_string(st.st_size) + " bytes");
        auto rows = picture_rows(r.out);
        ASSERT_GE(rows.size(), 4u);
        if (c.turned) {  // red above, blue below
            auto top = colours(rows.front()), bottom = colours(rows.back());
            ASSERT_FALSE(top.empty() || bottom.empty());
            EXPECT_TRUE(reddish(top.back()) && bluish(bottom.back()));
        } else {  // red on the left, blue on the right; the first frame only
            auto row = colours(rows[rows.size() / 2]);
            ASSERT_FALSE(row.empty());
            EXPECT_TRUE(reddish(row.front()));
            EXPECT_TRUE(bluish(row.back()));
        }
    }
}

TEST_F(Viewer, TurnsAsExifSays)
{
    const std::string jpeg = slurp(at("two.jpg"));
    struct {
        int orientation;
        std::string size;
        bool red_first;  // red in the first row (turned) or the first column
        bool turned;
    } cases[] = {{1, "64x32", true, false}, {3, "64x32", false, false}, {6, "32x64", true, true},
                 {8, "32x64", false, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        std::string path = dir->file("o" + std::to_string(c.orientation) + ".jpg", pictures::with_orientation(jpeg, c.orientation));
        harness::run_result r = view({"/a", "/r", path}, truecolor);
        ASSERT_EQ(r.status, 0);
        EXPECT_NE(last_line(r.out).find(": JPEG image, " + c.size + ", "), std::string::npos) << last_line(r.out);
        auto rows = picture_rows(r.out);
        ASSERT_GE(rows.size(), 4u);
        rgb first, last;
        if (c.turned) {
            first = colours(rows.front()).back();
            last = colours(rows.back()).back();
        } else {
            auto row = colours(rows[rows.size() / 2]);
            first = row.front();
            last = row.back();
        }
        EXPECT_TRUE(c.red_first ? reddish(first) && bluish(last) : bluish(first) && reddish(last));
    }
}

TEST_F(Viewer, FitsTheTerminalLessTwoRows)
{
    // tall.png is 100 x 400: its height decides, to the last row.
    const std::string tall = at("tall.png");
    struct {
        std::string how;
        std::vector<std::pair<std::string, std::string>> env;
        int cols, rows;
    } cases[] = {
        {"COLUMNS and LINES", {{"TERM", "xterm"}, {"COLUMNS", "30"}, {"LINES", "12"}}, 30, 10},
        {"neither", {{"TERM", "xterm"}}, 80, 22},
        {"nonsense", {{"TERM", "xterm"}, {"COLUMNS", "x"}, {"LINES", "-3"}}, 80, 22},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.how);
        harness::run_result r = view({tall}, c.env);
        ASSERT_EQ(r.status, 0);
        auto rows = picture_rows(r.out);
        EXPECT_EQ(int(rows.size()), c.rows);
        for (auto &row : rows)
            EXPECT_LE(cells(row), c.cols);
    }

    // Output to a terminal: its size, whatever COLUMNS and LINES say.
    harness::run_result r = view_at_terminal(16, 50, {tall}, {{"TERM", "xterm"}, {"COLUMNS", "100"}, {"LINES", "40"}});
    const std::string &screen = r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(picture_rows(screen).size(), 14u);

    // Output to a pipe, as when markview runs it ahead: the controlling
    // terminal's size.
    harness::run_opts t;
    t.ctty = true;
    t.program = "/bin/sh";
    t.args = {"-c", "stty rows 26 cols 70 </dev/tty && exec \"$0\" \"$1\"", vpic, tall};
    t.exact_env = true;
    t.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}, {"COLUMNS", "100"}, {"LINES", "40"}};
    t.input = "x";
    r = harness::run(t);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(picture_rows(r.out).size(), 24u);
}

// The mode out was drawn in, by the sequences it holds.
std::string drawn_mode(const std::string &out)
{
    if (out.find('\033') == std::string::npos)
        return "none";
    if (out.find("\033_G") != std::string::npos)
        return "kitty";
    if (out.find("\033]1337;File=") != std::string::npos)
        return "iterm";
    if (out.find("\033P") != std::string::npos)
        return "sixels";
    if (out.find("8;2;") != std::string::npos)
        return "truecolor";
    if (out.find("8;5;") != std::string::npos)
        return "256";
    for (std::size_t at = 0; (at = out.find("\033[", at)) != std::string::npos; ++at)
        if (std::strchr("349", out[at + 2]) && out[at + 2] && out[at + 3] >= '0' && out[at + 3] <= '7')
            return "16";
    return "escapes only";
}

TEST_F(Viewer, DrawsInTheModeTheTerminalOffers)
{
    struct {
        std::vector<std::pair<std::string, std::string>> env;
        std::string mode;
    } cases[] = {
        {{{"TERM", "xterm-kitty"}}, "kitty"},
        {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, "iterm"},
        {{{"TERM", "foot"}}, "sixels"},
        {{{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, "truecolor"},
        {{{"TERM", "xterm-256color"}}, "truecolor"},
        {{{"TERM", "xterm"}}, "256"},
        {{{"TERM", "linux"}}, "16"},
        {{{"TERM", "dumb"}}, "none"},
        {{{"LC_ALL", "C"}}, "none"},
        {{{"TERM", "xterm-256color"}, {"MARKVIEW_GRAPHICS", "sixels"}}, "sixels"},
        {{{"TERM", "xterm-kitty"}, {"MARKVIEW_GRAPHICS", "symbols"}}, "truecolor"},
        {{{"TERM", "dumb"}, {"MARKVIEW_GRAPHICS", "kitty"}}, "kitty"},
    };
    const std::string caption =
        at("two.png") + ": PNG image, 64x32, " + std::to_string(slurp(at("two.png")).size()) + " bytes";
    for (auto &c : cases) {
        SCOPED_TRACE(c.env[0].second + (c.env.size() > 1 ? " " + c.env[1].first : ""));
        auto env = c.env;
        env.emplace_back("COLUMNS", "200");
        env.emplace_back("LINES", "20");
        harness::run_result r = view({at("two.png")}, env);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(drawn_mode(r.out), c.mode);
        EXPECT_EQ(last_line(r.out), caption);
        if (c.mode == "none") {  // the caption alone, not even the clearing
            EXPECT_EQ(r.out, caption + "\n");
        }
    }
}

// Damaged files of every format: whatever the library makes of them, drawn or
// "cannot decode", never a crash or a hang.
TEST_F(Viewer, DamagedFilesAreDrawnOrRefused)
{
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    for (std::string f : {"two.png", "two.jpg", "two.gif", "two.webp", "two.tiff", "two.bmp", "two.heic",
                          "two.avif", "two.dng"}) {
        std::string whole = slurp(at(f));
        files.emplace_back("half-" + f, whole.substr(0, whole.size() / 2));
        files.emplace_back("head-" + f, whole.substr(0, 40));
        std::string flipped = whole;
        for (std::size_t i = 20; i < flipped.size(); i += 7)
            flipped[i] = char(flipped[i] ^ 0x5a);
        files.emplace_back("noise-" + f, flipped);
    }
    std::string png = slurp(at("two.png"));
    png[29] = char(png[29] ^ 1);  // the header chunk's CRC
    files.emplace_back("crc.png", png);
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245 + 12345;
        noise += char(x >> 24);
    }
    files.emplace_back("random.heic", noise);
    files.emplace_back("ftyp.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + noise);
    for (auto &[name, contents] : files) {
        SCOPED_TRACE(name);
        std::string path = dir->file(name, contents);
        harness::run_result r = view({path}, truecolor);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(clear, 0), 0u);
        EXPECT_EQ(last_line(r.out).rfind(path + ": ", 0), 0u) << last_line(r.out);
    }
    // A file it cannot draw leaves a cleared screen and says why.
    harness::run_result r = view({dir->file("bad.png", png)}, truecolor);
    EXPECT_EQ(r.out, clear + at("bad.png") + ": PNG image, cannot decode: IHDR: CRC error, " +
                         std::to_string(png.size()) + " bytes\n");
}

TEST_F(Viewer, CaptionsWhatIsNoPicture)
{
    struct {
        std::string name, contents, caption;
    } cases[] = {
        {"notes.txt", "not a picture\n", ": not a picture, 14 bytes"},
        {"empty.jpg", "", ": not a picture, 0 bytes"},
        {"a\033]0;x\a.png", "hi", ": not a picture, 2 bytes"},
    };
    for (auto &c : cases) {
        std::string path = dir->file(c.name, c.contents);
        harness::run_result r = view({"/A", "/R", path}, truecolor);
        EXPECT_EQ(r.status, 0);
        std::string shown = path;
        std::replace_if(shown.begin(), shown.end(), [](char ch) { return (unsigned char)ch < 0x20; }, '?');
        EXPECT_EQ(r.out, clear + shown + c.caption + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// The caption takes one row, whatever the name: cut to the terminal's width
// less its last column. The name's last part stays, then what follows it as
// far as it fits from the left, then as much of the rest of the name as the
// room left allows, after "...". Nothing in a name reaches the terminal as
// a control.
TEST_F(Viewer, CaptionOnOneRow)
{
    temp_dir d;
    mkdir((d.path + "/Pictures").c_str(), 0755);
    mkdir((d.path + "/Pictures/2025").c_str(), 0755);
    mkdir((d.path + "/Pictures/2025/wedding").c_str(), 0755);
    const std::string png = slurp(at("two.png"));
    const std::string bytes = ", " + std::to_string(png.size()) + " bytes";
    const std::string name = "Pictures/2025/wedding/DSC_0412.png";
    d.file(name, png);
    const std::string whole = name + ": PNG image, 64x32" + bytes;
    const struct {
        int cols;
        std::string name, locale, caption;
    } cases[] = {
        {200, name, "", whole},
        {int(whole.size()) + 1, name, "", whole},
        {int(whole.size()), name, "", "...ures/2025/wedding/DSC_0412.png: PNG image, 64x32" + bytes},
        {int(("...DSC_0412.png: PNG image, 64x32" + bytes).size()) + 1, name, "",
         "...DSC_0412.png: PNG image, 64x32" + bytes},
        // One column less: the last part goes, and the name has its room.
        {int(("...DSC_0412.png: PNG image, 64x32" + bytes).size()), name, "", "...5/wedding/DSC_0412.png: PNG image, 64x32"},
        {36, name, "", "...g/DSC_0412.png: PNG image, 64x32"},
        {27, name, "", "...DSC_0412.png: PNG image"},
        {26, name, "", "...5/wedding/DSC_0412.png"},
        {17, name, "", ".../DSC_0412.png"},
        {16, name, "", "...DSC_0412.png"},
        {15, name, "", "...SC_0412.png"},
        {5, name, "", "...g"},
        {4, name, "", ""},
        // Controls of every kind: C0, raw 0x9B (CSI to an 8-bit terminal), C1
        // as UTF-8, a right-to-left override.
        {200, "a\x9b" "2J\xc2\x9b" "2J\xc2\x85\xe2\x80\xae" "gnp.png", "C.UTF-8",
         "a?2J?2J??gnp.png: PNG image, 64x32" + bytes},
        {200, "b\x9b" "2J\033[2J\xc3\xa9.png", "C", "b?2J?[2J??.png: PNG image, 64x32" + bytes},
        // Wide characters take two columns.
        {24, "\xe5\x86\x99\xe7\x9c\x9f/\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8",
         ".../\xe6\x97\xa5\xe6\x9c\xac.png: PNG image"},
        {23, "\xe5\x86\x99\xe7\x9c\x9f/\xe6\x97\xa5\xe6\x9c\xac.png", "C.UTF-8",
         "...\xe6\x97\xa5\xe6\x9c\xac.png: PNG image"},
    };
    mkdir((d.path + "/\xe5\x86\x99\xe7\x9c\x9f").c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name) + " at " + std::to_string(c.cols));
        d.file(c.name, png);
        std::vector<std::pair<std::string, std::string>> env = {
            {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"COLUMNS", std::to_string(c.cols)}, {"LINES", "20"}};
        if (!c.locale.empty())
            env.emplace_back("LC_ALL", c.locale);
        harness::run_opts o;
        o.cwd = d.path;
        harness::run_result r = view({"/a", "/r", c.name}, env, o);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(last_line(r.out), c.caption);
    }

    // At a terminal 36 columns wide: the picture keeps its rows, the
    // caption its one row, what the terminal shows.
    harness::run_opts o;
    o.cwd = d.path;
    harness::run_result r =
        view_at_terminal(12, 36, {name}, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, o);
    const std::string &screen = r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(screen), "...g/DSC_0412.png: PNG image, 64x32");
    EXPECT_EQ(picture_rows(screen).size(), 9u);  // 64 x 32 in 35 x 10 cells
}

TEST_F(Viewer, RefusesWhatItCannotRead)
{
    temp_dir d;
    mkdir((d.path + "/sub").c_str(), 0755);
    symlink((d.path + "/gone").c_str(), (d.path + "/dangling.png").c_str());
    const std::string odd = d.path + "/a\033]0;x\a.png";
    const std::string usage = "usage: vpic.exe [/a] [/r] [/z CX,CY] file\n";
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"/a", "/r", d.path + "/missing.png"}, 1, "vpic.exe: " + d.path + "/missing.png: No such file or directory\n"},
        {{"/a", "/r", d.path + "/dangling.png"}, 1, "vpic.exe: " + d.path + "/dangling.png: No such file or directory\n"},
        {{"/a", "/r", d.path + "/sub"}, 1, "vpic.exe: " + d.path + "/sub: Is a directory\n"},
        {{"/a", "/r", "/dev/null"}, 1, "vpic.exe: /dev/null: Not a regular file\n"},
        {{odd}, 1, "vpic.exe: " + d.path + "/a?]0;x?.png: No such file or directory\n"},
        {{}, 2, usage},
        {{"/a", "/x", d.path + "/missing.png"}, 2, usage},
        // A flag is one letter; /z takes the next word, the centre CX,CY.
        {{"/ab", d.path + "/missing.png"}, 2, usage},
        {{"/a", "/rr", d.path + "/missing.png"}, 2, usage},
        {{"/", d.path + "/missing.png"}, 2, usage},
        {{"/Z", "0,1000", d.path + "/missing.png"}, 1, "vpic.exe: " + d.path + "/missing.png: No such file or directory\n"},
        {{"/z", "500,500"}, 2, usage},
        {{"/a", "/z", d.path + "/missing.png"}, 2, usage},
        {{"/z", "1001,500", d.path + "/missing.png"}, 2, usage},
        {{"/z", "500,-1", d.path + "/missing.png"}, 2, usage},
        {{"/z", "500", d.path + "/missing.png"}, 2, usage},
        {{"/z", "500,500,", d.path + "/missing.png"}, 2, usage},
        {{"/a", "/r", ""}, 2, usage},
    };
    for (auto &c : cases) {
        harness::run_result r = view(c.args, truecolor);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        // Nothing drawn; the screen cleared once a file was named.
        EXPECT_EQ(r.out, c.status == 1 ? clear : "") << c.err;
    }
    if (geteuid() != 0) {  // root reads every file
        d.file("locked.png", "x", 0);
        harness::run_result r = view({d.path + "/locked.png"}, truecolor);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vpic.exe: " + d.path + "/locked.png: Permission denied\n");
    }
}

// What make demo does: markview, with no vpic.exe on PATH and no -P, finds
// the viewer built beside it and reviews the sample pictures by the demo's
// pattern; the viewer leaves the keys to markview.
TEST_F(Viewer, ServesMarkviewAsTheDefaultViewer)
{
    const std::string root = MARKVIEW_TESTS_DIR "/..";
    harness::run_opts o;
    o.args = {"examples/pictures/{,*/}*.{png,jpg,gif}"};
    o.cwd = root;
    // A terminal type that draws, whatever the tests were started from.
    o.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}, {"COLUMNS", "200"}, {"LINES", "20"}};
    o.input = "\r nN\r\r\033";  // mark, unmark, next, (ignored), mark, mark, quit
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "examples/pictures/BLUE-SQUARE.PNG\n"
              "examples/pictures/sunset.jpg\n"
              "examples/pictures/green-triangle.gif\n");
    // The pictures and their captions, on handle 2 without a terminal.
    for (auto [name, kind] : {std::pair{"BLUE-SQUARE.PNG", "PNG image, 64x64"}, {"red-circle.png", "PNG image, 64x64"},
                              {"MOUNTAIN.JPG", "JPEG image, 96x64"}, {"sunset.jpg", "JPEG image, 96x64"},
                              {"green-triangle.gif", "GIF image, 64x64"},
                              {"more/yellow-star.gif", "GIF image, 64x64"}}) {
        std::string path = std::string("examples/pictures/") + name;
        struct stat st;
        ASSERT_EQ(stat((root + "/" + path).c_str(), &st), 0) << path;
        EXPECT_NE(r.err.find("\n" + path + ": " + kind + ", " + std::to_string(st.st_size) + " bytes\n"),
                  std::string::npos)
            << path;
    }
}

}  // namespace
