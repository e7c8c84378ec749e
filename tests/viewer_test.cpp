// The stand-in viewer tools/vpic.exe: it draws every sample picture, picks the
// best drawing tool present, sizes the picture to the terminal, never reads
// the keys waiting on its standard input, and refuses files it cannot read.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string vpic = MARKVIEW_TESTS_DIR "/../tools/vpic.exe";
const std::string pictures = MARKVIEW_TESTS_DIR "/../examples/pictures";

struct result {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

using harness::slurp;
using harness::temp_dir;

std::string operator/(const temp_dir &dir, const std::string &name) { return dir.path + "/" + name; }

// Runs argv with exactly the environment env (so that a test decides which
// tools are on PATH) and the text in on standard input; when tty_fd is not -1
// it is the standard output. The child has no controlling terminal.
result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &in = "", int tty_fd = -1)
{
    harness::run_opts o;
    o.program = argv[0];
    o.args.assign(argv.begin() + 1, argv.end());
    o.exact_env = true;
    for (const std::string &v : env) {
        std::size_t eq = v.find('=');
        o.env.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
    }
    o.input = in;
    o.stdout_fd = tty_fd;
    harness::run_result r = harness::run(o);
    return {r.status, r.out, r.err};
}

std::string last_line(const std::string &s)
{
    std::string t = s;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The directory of PATH that holds an executable prog, or "".
std::string find_on_path(const std::string &prog)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((d + "/" + prog).c_str(), X_OK) == 0)
            return d;
    return "";
}

// A PATH directory that holds only the few utilities vpic.exe runs besides
// the drawing tools, so that a test decides which tools are present.
std::string utilities(const temp_dir &dir)
{
    std::string bin = dir / "util";
    mkdir(bin.c_str(), 0755);
    for (const char *u : {"od", "tr", "wc", "stty"}) {
        std::string d = find_on_path(u);
        if (!d.empty())
            symlink((d + "/" + u).c_str(), (bin + "/" + u).c_str());
    }
    return bin;
}

// Fake drawing tools that print their name, their arguments and the first
// line they could read from standard input.
std::string fake_tools(const temp_dir &dir, const std::vector<std::string> &names,
                       int status = 0)
{
    std::string bin = dir / "tools";
    mkdir(bin.c_str(), 0755);
    for (auto &n : names)
        dir.file("tools/" + n,
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"${0##*/} $*\"\n"
                   "read -r line && printf 'stdin: %s\\n' \"$line\"\n"
                   "exit " + std::to_string(status) + "\n",
                   0755);
    return bin;
}

// Every picture under examples/pictures, with its type by the extension.
void list_pictures(const std::string &dir, std::map<std::string, std::string> &found)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            list_pictures(path, found);
            continue;
        }
        std::string ext = name.substr(name.rfind('.') + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == "png")
            found[path] = "PNG";
        else if (ext == "jpg" || ext == "jpeg")
            found[path] = "JPEG";
        else if (ext == "gif")
            found[path] = "GIF";
    }
    closedir(d);
}

std::string env_path()
{
    const char *p = std::getenv("PATH");
    return std::string("PATH=") + (p ? p : "/usr/bin:/bin");
}

TEST(Viewer, DrawsEverySamplePicture)
{
    ASSERT_NE(find_on_path("chafa"), "") << "chafa is not installed (Debian package chafa)";
    std::map<std::string, std::string> found;
    list_pictures(pictures, found);
    ASSERT_GE(found.size(), 3u);
    temp_dir dir;
    for (auto &[path, type] : found) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        result r = run({vpic, "/a", "/r", path},
                       {env_path(), "COLUMNS=40", "LINES=20", "TERM=xterm-256color"},
                       "\r \r\033");
        EXPECT_EQ(r.status, 0) << path << "\n" << r.err;
        EXPECT_EQ(r.err, "") << path;
        EXPECT_EQ(last_line(r.out), path + ": " + type + " image, " +
                                        std::to_string(st.st_size) + " bytes");
        // chafa drew it: a picture of several rows above the caption
        EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 5) << path;
    }
}

TEST(Viewer, UsesTheBestToolPresentAtTheTerminalsSize)
{
    const std::string pic = pictures + "/red-circle.png";
    const std::string caption = pic + ": PNG image, ";
    struct {
        std::vector<std::string> tools;
        std::string file, drawn;  // drawn: the fake tool's line, "" for none
    } cases[] = {
        {{"chafa", "img2txt", "catimg"}, pic, "chafa --animate=off --size=100x28 " + pic},
        {{"img2txt", "catimg"}, pic, "img2txt -f utf8 -W 46 " + pic},
        {{"catimg"}, pic, "catimg -w 112 " + pic},
        {{}, pic, ""},
    };
    for (auto &c : cases) {
        temp_dir dir;
        std::string path = "PATH=" + fake_tools(dir, c.tools) + ":" + utilities(dir);
        result r = run({vpic, "/a", "/r", c.file}, {path, "COLUMNS=100", "LINES=30"},
                       "keys\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string expect = c.drawn.empty() ? "" : c.drawn + "\n";
        EXPECT_EQ(r.out.substr(0, r.out.rfind(caption)), expect)
            << "tools: " << c.tools.size();
        EXPECT_EQ(last_line(r.out).rfind(caption, 0), 0u) << r.out;
    }
}

TEST(Viewer, CaptionAloneWhenTheToolFails)
{
    temp_dir dir;
    dir.file("notes.txt", "not a picture\n");
    std::string path = "PATH=" + fake_tools(dir, {"chafa"}, 1) + ":" + utilities(dir);
    result r = run({vpic, "/a", "/r", dir / "notes.txt"}, {path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last_line(r.out), dir / "notes.txt: 14 bytes");
}

TEST(Viewer, NameThatLooksLikeAnOption)
{
    temp_dir dir;
    dir.file("-x.gif", "GIF89a");
    std::string path = "PATH=" + fake_tools(dir, {"chafa"}) + ":" + utilities(dir);
    // started from inside dir, as markview would hand it a relative name
    result r = run({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" /A /R -x.gif", "sh",
                         dir.path, vpic},
                   {path, "COLUMNS=80", "LINES=24"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chafa --animate=off --size=80x22 ./-x.gif\n-x.gif: GIF image, 6 bytes\n");
}

TEST(Viewer, SizeOfTheTerminalOnStandardOutput)
{
    temp_dir dir;
    int master, slave;
    winsize ws{};
    ws.ws_row = 20;
    ws.ws_col = 50;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    std::string path = "PATH=" + fake_tools(dir, {"chafa"}) + ":" + utilities(dir);
    const std::string pic = pictures + "/red-circle.png";
    // COLUMNS and LINES count only without a terminal
    result r = run({vpic, "/a", "/r", pic}, {path, "COLUMNS=100", "LINES=30"}, "", slave);
    close(slave);
    std::string screen;
    char buf[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 1000) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        screen.append(buf, static_cast<size_t>(n));
    }
    close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(screen.find("chafa --animate=off --size=50x18 " + pic), std::string::npos)
        << screen;
}

TEST(Viewer, RefusesWhatItCannotRead)
{
    temp_dir dir;
    mkdir((dir / "sub").c_str(), 0755);
    symlink((dir / "gone").c_str(), (dir / "dangling.png").c_str());
    const std::string odd = dir / "a\033]0;x\a.png";  // control characters in a name
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"/a", "/r", dir / "missing.png"}, 1,
         "vpic.exe: " + dir / "missing.png: No such file or directory\n"},
        {{"/a", "/r", dir / "dangling.png"}, 1,
         "vpic.exe: " + dir / "dangling.png: No such file or directory\n"},
        {{"/a", "/r", dir / "sub"}, 1, "vpic.exe: " + dir / "sub: Is a directory\n"},
        {{"/a", "/r", "/dev/null"}, 1, "vpic.exe: /dev/null: Not a regular file\n"},
        {{odd}, 1, "vpic.exe: " + dir / "a?]0;x?.png: No such file or directory\n"},
        {{}, 2, "usage: vpic.exe [/a] [/r] file\n"},
        {{"/a", "/x", dir / "missing.png"}, 2, "usage: vpic.exe [/a] [/r] file\n"},
        {{"/a", "/r", ""}, 2, "usage: vpic.exe [/a] [/r] file\n"},
    };
    std::string path = "PATH=" + fake_tools(dir, {"chafa"}) + ":" + utilities(dir);
    for (auto &c : cases) {
        std::vector<std::string> argv{vpic};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        result r = run(argv, {path});
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.err;
    }
    if (geteuid() != 0) {  // root reads every file
        dir.file("locked.png", "x", 0);
        result r = run({vpic, "/a", "/r", dir / "locked.png"}, {path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vpic.exe: " + dir / "locked.png: Permission denied\n");
    }
}

}  // namespace

namespace {

// What make demo does: markview, with tools/ on PATH and no -P, reviews the
// sample pictures by the demo's pattern (upper-case extensions and the
// subfolder included); the viewer leaves the keys to markview.
TEST(Viewer, ServesMarkviewAsTheDefaultViewer)
{
    temp_dir dir;
    const std::string root = MARKVIEW_TESTS_DIR "/..";
    harness::run_opts o;
    o.args = {"examples/pictures/{,*/}*.{png,jpg,gif}"};
    o.cwd = root;
    o.env = {{"PATH", root + "/tools:" + utilities(dir)}, {"COLUMNS", "40"}, {"LINES", "20"}};
    o.input = "\r nN\r\r\033";  // mark, unmark, next, (ignored), mark, mark, quit
    harness::run_result r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "examples/pictures/BLUE-SQUARE.PNG\n"
              "examples/pictures/sunset.jpg\n"
              "examples/pictures/green-triangle.gif\n");
    // no drawing tool on PATH: the viewer's captions alone, on handle 2
    std::string captions;
    for (auto [name, type] : {std::pair{"BLUE-SQUARE.PNG", "PNG"}, {"red-circle.png", "PNG"},
                              {"MOUNTAIN.JPG", "JPEG"}, {"sunset.jpg", "JPEG"},
                              {"green-triangle.gif", "GIF"}, {"more/yellow-star.gif", "GIF"}}) {
        std::string path = std::string("examples/pictures/") + name;
        struct stat st;
        ASSERT_EQ(stat((root + "/" + path).c_str(), &st), 0) << path;
        captions += path + ": " + type + " image, " + std::to_string(st.st_size) + " bytes\n";
    }
    EXPECT_EQ(r.err, captions);
}

}  // namespace
