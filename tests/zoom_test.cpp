// The view at 100% through the program: z and Shift with the arrows hand the
// default viewer its centre; the view stays from file to file; another viewer
// gets nothing of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/pty.h"

namespace {

using lines = std::vector<std::string>;
using namespace std::string_literals;

const std::string prog = MARKVIEW_BIN;

// Shift with an arrow, as scripted keys give it: 0 and its code.
const std::string s_right = "\0\xCD"s, s_left = "\0\xCB"s, s_up = "\0\xC8"s, s_down = "\0\xD0"s;

struct Zoom : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    int runs = 0;

    // A review of its own, with a journal folder of its own.
    harness::run_result run(const lines &args, const std::string &keys)
    {
        std::remove(viewer.log.c_str());
        harness::run_opts o;
        o.args = args;
        o.cwd = dir.path;
        o.input = keys;
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"},
                 {"XDG_STATE_HOME", dir.path + "/state" + std::to_string(++runs)}};
        return harness::run(o);
    }
};

TEST_F(Zoom, TheDefaultViewerGetsTheCentre)
{
    const struct {
        std::string keys;
        lines calls;
        std::string out;
    } rows[] = {
        // z: at 100% around the middle; again: whole.
        {"zz\r", {"/a /r a", "/a /r /z 500,500 a", "/a /r a", "/a /r b"}, "a\n"},
        // The view stays on from file to file, the centre with it, and the
        // files ahead are drawn so too.
        {"z" + s_right + "\r" + s_down + "p", {"/a /r a", "/a /r /z 500,500 a", "/a /r /z 600,500 a",
                                                "/a /r /z 600,500 b", "/a /r /z 600,600 b", "/a /r /z 600,600 a"},
         "a\n"},
        // A tenth a step, up to the edge; a step past it does nothing.
        {"z" + s_left + s_left + s_left + s_left + s_left + s_left + s_up + "\r",
         {"/a /r a", "/a /r /z 500,500 a", "/a /r /z 400,500 a", "/a /r /z 300,500 a", "/a /r /z 200,500 a",
          "/a /r /z 100,500 a", "/a /r /z 0,500 a", "/a /r /z 0,400 a", "/a /r /z 0,400 b"},
         "a\n"},
        {"z" + s_right + s_right + s_right + s_right + s_right + s_right + s_down + s_down + s_down + s_down +
             s_down + s_down + "\r",
         {"/a /r a", "/a /r /z 500,500 a", "/a /r /z 600,500 a", "/a /r /z 700,500 a", "/a /r /z 800,500 a",
          "/a /r /z 900,500 a", "/a /r /z 1000,500 a", "/a /r /z 1000,600 a", "/a /r /z 1000,700 a",
          "/a /r /z 1000,800 a", "/a /r /z 1000,900 a", "/a /r /z 1000,1000 a", "/a /r /z 1000,1000 b"},
         "a\n"},
        // z again starts from the middle.
        {"z" + s_up + "zz\r", {"/a /r a", "/a /r /z 500,500 a", "/a /r /z 500,400 a", "/a /r a",
                               "/a /r /z 500,500 a", "/a /r /z 500,500 b"},
         "a\n"},
        // Whole, Shift with an arrow does nothing; nor does Z.
        {s_right + s_up + "Z\r", {"/a /r a", "/a /r b"}, "a\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.keys));
        auto res = run({"a", "b"}, r.keys);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(viewer.calls(), r.calls);
        EXPECT_EQ(res.out, r.out);
    }
}

TEST_F(Zoom, AnotherViewerGetsNothingOfIt)
{
    harness::fake_viewer other{dir, "other"};
    for (const lines &how : {lines{"-P", other.path}, lines{"--viewer", other.path}, lines{"-P", "vpic.exe"}}) {
        SCOPED_TRACE(how[0] + " " + how[1]);
        std::remove(other.log.c_str());
        lines args = how;
        args.insert(args.end(), {"a", "b"});
        auto res = run(args, "z" + s_right + "\r");
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, prog + ": zoom needs the default viewer\n");
        EXPECT_EQ(res.out, "a\n");
        const lines calls = how[1] == other.path ? other.calls() : viewer.calls();
        EXPECT_EQ(calls.size(), 2u);
        for (const auto &c : calls)
            EXPECT_EQ(c.find("/z"), std::string::npos) << c;
    }
}

// A binary PPM of w x h whose every pixel has a colour of its own.
std::uint32_t colour(int x, int y) { return std::uint32_t(x & 0xff) << 16 | std::uint32_t(y) << 8 | std::uint32_t(x >> 8); }
std::string ppm(int w, int h)
{
    std::string s = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = colour(x, y);
            s += {char(c >> 16), char(c >> 8), char(c)};
        }
    return s;
}

// The first pixel and the size of the last picture the kitty graphics
// commands on screen drew, its chunks in base64.
struct drawn {
    int width = 0, height = 0;
    std::uint32_t first = 0;
};
drawn last_picture(const std::string &screen)
{
    drawn d;
    std::size_t at = screen.rfind("\033_Ga=T,");
    if (at == std::string::npos)
        return d;
    std::sscanf(screen.c_str() + screen.find(",s=", at), ",s=%d", &d.width);
    std::sscanf(screen.c_str() + screen.find(",v=", at), ",v=%d", &d.height);
    // The first chunk of pixels: in the command itself, else the next one.
    std::size_t data = screen.find(';', at);
    if (data > screen.find("\033\\", at))
        data = screen.find(';', screen.find("\033_Gm=", at));
    auto value = [](char c) {
        const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        return unsigned(digits.find(c));
    };
    // The first pixel's red, green and blue (RGB or RGBA alike) are the
    // chunk's first four digits.
    if (data == std::string::npos || data + 4 >= screen.size())
        return d;
    std::uint32_t bits = 0;
    for (int i = 1; i <= 4; ++i)
        bits = bits << 6 | value(screen[data + std::size_t(i)]);
    d.first = bits;
    return d;
}

// At a terminal of 40 x 6 cells of 10 x 20 pixels, through vpic.exe itself:
// the picture drawn is the part at 100% around the centre the keys chose,
// the files ahead are made so too, and the status line says 100%.
TEST(ZoomAtTheTerminal, ThroughTheDefaultViewer)
{
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir, "vpic.exe", std::string("exec '") + MARKVIEW_VPIC + "' \"$@\""};
    dir.file("a.ppm", ppm(600, 200));
    harness::run_opts c;
    c.program = "/bin/sh";
    c.cwd = dir.path;
    c.args = {"-c", "convert a.ppm a.png && cp a.png b.png"};
    ASSERT_EQ(harness::run(c).status, 0) << "ImageMagick's convert (Debian package imagemagick)";
    const std::string path = viewer.bindir + ":/usr/bin:/bin", out = dir.path + "/out", cwd = dir.path;
    pty_child p = pty_start([=] {
        winsize ws{};
        ws.ws_row = 6;
        ws.ws_col = 40;
        ws.ws_xpixel = 400;
        ws.ws_ypixel = 120;
        if (chdir(cwd.c_str()) != 0 || ioctl(0, TIOCSWINSZ, &ws) != 0)
            return 127;
        setenv("PATH", path.c_str(), 1);
        setenv("TERM", "xterm-kitty", 1);
        setenv("MARKVIEW_GRAPHICS", "kitty", 1);
        return pty_exec(out, {MARKVIEW_BIN, "a.png", "b.png"});
    });
    std::size_t seen = 0;
    auto shown = [&](const std::string &name) {
        std::size_t end = pty_wait_text(p, name + ": PNG image, 600x200, ", seen);
        if (end == std::string::npos)
            return false;
        seen = end;
        return pty_wait_keymode(p);
    };
    ASSERT_TRUE(shown("a.png"));
    EXPECT_EQ(last_picture(p.screen).width, 240);  // the whole picture, 80 pixels high
    // The view is 400 x 80 pixels of the picture, 40 x 4 cells.
    const struct {
        std::string keys, file;
        int x, y;  // the view's top left corner
        std::string call, line;
    } steps[] = {
        {"z", "a.png", 100, 60, "/a /r /z 500,500 a.png", "[1/2] unmarked  0 picked  100%"},
        {"\033[1;2C", "a.png", 160, 60, "/a /r /z 600,500 a.png", "[1/2] unmarked  0 picked  100%"},
        {"\033[1;2B", "a.png", 160, 80, "/a /r /z 600,600 a.png", "[1/2] unmarked  0 picked  100%"},
        {"\033[1;2B", "a.png", 160, 100, "/a /r /z 600,700 a.png", "[1/2] unmarked  0 picked  100%"},
        {"\r", "b.png", 160, 100, "/a /r /z 600,700 b.png", "[2/2] unmarked  1 picked  100%"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.keys));
        pty_send(p, step.keys);
        ASSERT_TRUE(shown(step.file));
        drawn d = last_picture(p.screen);
        EXPECT_EQ(d.width, 400);
        EXPECT_EQ(d.height, 80);
        EXPECT_EQ(d.first, colour(step.x, step.y));
        ASSERT_NE(pty_wait_text(p, step.line, seen), std::string::npos);
        lines calls = viewer.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), step.call), calls.end());
    }
    pty_send(p, "z");
    ASSERT_TRUE(shown("b.png"));
    EXPECT_EQ(last_picture(p.screen).width, 240);
    pty_send(p, "\033");
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(harness::slurp(out), "a.png\n");
    pty_close(p);
}

// At a terminal the files ahead are drawn for the view now: once the zoom is
// on, or the view moves, what was made for the view before is never shown,
// and the next file is made for the new view while a key is awaited.
TEST(ZoomAtTheTerminal, TheFilesAheadAreMadeForTheViewNow)
{
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir, "vpic.exe", "echo \"VIEW $*.\""};
    const std::string path = viewer.bindir + ":/usr/bin:/bin", out = dir.path + "/out", cwd = dir.path;
    pty_child p = pty_start([=] {
        if (chdir(cwd.c_str()) != 0)
            return 127;
        setenv("PATH", path.c_str(), 1);
        return pty_exec(out, {MARKVIEW_BIN, "a", "b", "c"}, 120);
    });
    std::size_t seen = 0;
    auto made = [&](const std::string &call) {
        for (int i = 0; i < 3000; ++i) {
            lines calls = viewer.calls();
            if (std::find(calls.begin(), calls.end(), call) != calls.end())
                return true;
            pty_wait_text(p, "\x01", p.screen.size(), 10);
        }
        return false;
    };
    // Each key, the call the file it shows must have been made by, and the
    // call made ahead for the next one, before the next key.
    const struct {
        std::string keys, shown, ahead;
    } steps[] = {
        {"", "/a /r a", "/a /r b"},
        {"z", "/a /r /z 500,500 a", "/a /r /z 500,500 b"},
        {"\r", "/a /r /z 500,500 b", "/a /r /z 500,500 c"},
        {"\033[1;2C", "/a /r /z 600,500 b", "/a /r /z 600,500 c"},
        {"\r", "/a /r /z 600,500 c", "/a /r /z 600,500 b"},
        {"z", "/a /r c", "/a /r b"},
        {"p", "/a /r b", ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.keys));
        pty_send(p, step.keys);
        const std::string view = "VIEW " + step.shown + ".";
        std::size_t end = pty_wait_text(p, view, seen);
        ASSERT_NE(end, std::string::npos) << p.screen.substr(seen);
        ASSERT_TRUE(pty_wait_keymode(p));
        // Nothing made for another view was shown before it.
        EXPECT_EQ(p.screen.find("VIEW", seen), end - view.size()) << p.screen.substr(seen, end - seen);
        seen = end;
        if (!step.ahead.empty()) {
            ASSERT_TRUE(made(step.ahead)) << ::testing::PrintToString(viewer.calls());
        }
    }
    pty_send(p, "\033");
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(harness::slurp(out), "a\nb\n");
    pty_close(p);
}

}  // namespace
