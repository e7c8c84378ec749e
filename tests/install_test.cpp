// Installing as a user does: make install's script puts the programs
// (stripped), the viewer beside markview, the manual page and the bash
// completion under PREFIX inside DESTDIR, and make uninstall's takes away
// exactly those files; make deb's package holds the same, depends on the
// libraries' packages, and its program runs where dpkg -x put it.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

const std::string source = MARKVIEW_TESTS_DIR "/..";

std::string build_dir()
{
    std::string build = MARKVIEW_BIN;
    return build.erase(build.rfind('/'));
}

// A run of the shell text script with the arguments args, by /bin/sh or the
// shell named.
harness::run_result sh(const std::string &script, std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env = {}, int timeout_s = 120,
                       const std::string &shell = "/bin/sh")
{
    harness::run_opts o;
    o.program = shell;
    o.args = {"-c", script, "sh"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = std::move(env);
    o.timeout_s = timeout_s;
    return harness::run(o);
}

bool is_file(const std::string &path, bool *executable = nullptr)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (executable)
        *executable = (st.st_mode & 0111) == 0111;
    return true;
}

lines names_in(const std::string &dir)
{
    lines out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The problems of the ELF programs in bin: one with a symbol table or debug
// sections left in is not stripped. Other files (scripts) are left alone.
std::string unstripped(const std::string &bin)
{
    std::string found;
    for (const auto &name : names_in(bin)) {
        std::string path = bin + "/" + name;
        if (harness::slurp(path).compare(0, 4, "\x7F" "ELF") != 0)
            continue;
        auto r = sh("exec readelf -S --wide \"$1\"", {path});
        if (r.status != 0)
            found += name + ": readelf failed: " + r.err;
        else if (r.out.find(".symtab") != std::string::npos || r.out.find(".debug_") != std::string::npos)
            found += name + " is not stripped\n";
    }
    return found;
}

// Run from root/usr/bin with an empty folder as PATH, the program finds the
// viewer installed beside it and shows a picture with it.
void runs_installed(const std::string &root)
{
    harness::temp_dir empty;
    const std::string pic = source + "/examples/pictures/red-circle.png";
    harness::run_opts m;
    m.program = root + "/usr/bin/markview";
    m.args = {pic};
    m.env = {{"PATH", empty.path}, {"COLUMNS", "500"}, {"LINES", "24"}};  // the caption whole
    m.input = "\r";
    harness::run_result r = harness::run(m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pic + "\n");
    EXPECT_NE(r.err.find(pic + ": PNG image"), std::string::npos) << r.err;

    m.args = {"--version"};
    r = harness::run(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("markview ", 0), 0u) << r.out;
}

const lines installed_files = {"/usr/bin/markview",
                               "/usr/bin/vpic.exe",
                               "/usr/share/man/man1/markview.1.gz",
                               "/usr/share/man/man1/vpic.exe.1.gz",
                               "/usr/share/bash-completion/completions/markview",
                               "/usr/share/doc/markview/copyright",
                               "/usr/share/doc/markview/changelog.gz"};

// vpic.exe's manual page is markview's, by a link beside it.
const std::string viewer_page = "/usr/share/man/man1/vpic.exe.1.gz";

// Whether f is in place under root: a file (executable for a program), or
// for the viewer's page the link to markview's.
void expect_in_place(const std::string &root, const std::string &f)
{
    if (f == viewer_page) {
        char to[64] = {};
        EXPECT_EQ(readlink((root + f).c_str(), to, sizeof to - 1), 13) << f;
        EXPECT_STREQ(to, "markview.1.gz");
        return;
    }
    bool executable = false;
    EXPECT_TRUE(is_file(root + f, &executable)) << f;
    EXPECT_EQ(executable, f.find("/bin/") != std::string::npos) << f;
}

TEST(Install, PutsTheFilesInPlaceAndUninstallTakesExactlyThem)
{
    harness::temp_dir tmp;
    // A DESTDIR with a blank, and files of others in the folders installed to.
    const std::string dest = tmp.path + "/dest dir";
    ASSERT_EQ(sh("mkdir -p \"$1/usr/bin\" \"$1/usr/share/man/man1\" && echo x > \"$1/usr/bin/other\" && "
                 "echo y > \"$1/usr/share/man/man1/other.1\"",
                 {dest})
                  .status,
              0);
    auto r = sh("exec \"$1/tools/install\" \"$2\" /usr", {source, build_dir()}, {{"DESTDIR", dest}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    for (const auto &f : installed_files)
        expect_in_place(dest, f);
    EXPECT_EQ(unstripped(dest + "/usr/bin"), "");
    // The build's own program keeps its debug information.
    EXPECT_NE(unstripped(build_dir()), "");
    runs_installed(dest);

    // The list holds every path written, with DESTDIR, and nothing else.
    lines listed = harness::lines_of(harness::slurp(build_dir() + "/installed.txt"));
    std::sort(listed.begin(), listed.end());
    lines want;
    for (const auto &f : installed_files)
        want.push_back(dest + f);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);

    r = sh("exec \"$1/tools/uninstall\" \"$2\"", {source, build_dir()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat st;
    for (const auto &f : installed_files)
        EXPECT_NE(lstat((dest + f).c_str(), &st), 0) << f;
    EXPECT_EQ(names_in(dest + "/usr/bin"), lines{"other"});
    EXPECT_EQ(names_in(dest + "/usr/share/man/man1"), lines{"other.1"});
    EXPECT_NE(access((build_dir() + "/installed.txt").c_str(), F_OK), 0);

    // Without a list there is nothing to take away, and it says so.
    r = sh("exec \"$1/tools/uninstall\" \"$2\"", {source, build_dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing was installed"), std::string::npos) << r.err;
}

TEST(Install, DebianPackageInstallsAndRuns)
{
    harness::temp_dir tmp;
    const std::string out = tmp.path + "/package";
    auto r = sh("exec cpack --config \"$1/CPackConfig.cmake\" -B \"$2\"", {build_dir(), out}, {}, 300);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string deb;
    for (const auto &name : names_in(out))
        if (name.rfind("markview_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0)
            deb = out + "/" + name;
    ASSERT_NE(deb, "") << r.out;

    // Nothing for lintian to find, neither an error nor a warning.
    r = sh("exec lintian \"$1\"", {deb}, {}, 300);
    EXPECT_EQ(r.status, 0) << "lintian (Debian package lintian): " << r.err;
    EXPECT_EQ(r.out, "");

    r = sh("exec dpkg-deb -f \"$1\" Package Version Maintainer Depends", {deb});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Package: markview\n"), std::string::npos) << r.out;
    // The changelog's newest entry is this version.
    const std::string changelog = harness::slurp(source + "/docs/changelog");
    const std::string version = changelog.substr(10, changelog.find(')') - 10);
    EXPECT_EQ(changelog.rfind("markview (", 0), 0u);
    EXPECT_NE(r.out.find("Version: " + version + "\n"), std::string::npos) << r.out << changelog;
    std::size_t depends = r.out.find("Depends: ");
    ASSERT_NE(depends, std::string::npos) << r.out;
    std::string line = r.out.substr(depends, r.out.find('\n', depends) - depends) + ",";
    // The C library at least, found from what the programs link (a
    // sanitizer build adds its runtimes' packages), and the packages of the
    // libraries the viewer loads when a file of theirs comes.
    EXPECT_NE(line.find(" libc6 (>= "), std::string::npos) << line;
    std::istringstream lazy(MARKVIEW_LAZY_SONAMES);
    for (std::string soname; lazy >> soname;) {
        auto owner = sh("dpkg -S \"*/$1\" | sed -n '1s/[:,].*//p'", {soname});
        ASSERT_NE(owner.out, "") << soname << ": " << owner.err;
        std::string package = owner.out.substr(0, owner.out.size() - 1);
        EXPECT_TRUE(line.find(" " + package + " (") != std::string::npos ||
                    line.find(" " + package + ",") != std::string::npos)
            << soname << " is " << package << "'s: " << line;
    }

    const std::string root = tmp.path + "/root";
    r = sh("exec dpkg -x \"$1\" \"$2\"", {deb, root});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto &f : installed_files)
        expect_in_place(root, f);
    EXPECT_EQ(unstripped(root + "/usr/bin"), "");
    runs_installed(root);
}

// The completion, run as bash runs it for the words given, in a folder of
// files; the build's markview is the one on PATH, whose --help it reads.
lines complete(const harness::temp_dir &dir, const lines &words)
{
    std::string build = build_dir();
    lines args = {source + "/tools/completion/markview"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = sh("cd \"$DIR\" || exit 1; . \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                "_markview; printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
                args, {{"PATH", build + ":/usr/bin:/bin"}, {"DIR", dir.path}}, 30, "/bin/bash");
    EXPECT_EQ(r.err, "");
    return harness::lines_of(r.out);
}

TEST(Install, BashCompletesOptionsAndFileNames)
{
    harness::temp_dir dir;
    for (const char *f : {"photo.jpg", "photo 2.jpg", "list.txt", "--print-me.jpg"})
        dir.file(f, "x");
    const auto run = [&](const lines &words) { return complete(dir, words); };
    EXPECT_EQ(run({"markview", "--pr"}), lines{"--print0"});
    EXPECT_EQ(run({"markview", "--he"}), lines{"--help"});
    EXPECT_EQ(run({"markview", "--fi"}), lines{"--files-from="});
    lines viewer = run({"markview", "--vi"});
    EXPECT_NE(std::find(viewer.begin(), viewer.end(), "--viewer="), viewer.end());
    EXPECT_EQ(run({"markview", "ph"}), (lines{"photo 2.jpg", "photo.jpg"}));
    EXPECT_EQ(run({"markview", "-0", "l"}), lines{"list.txt"});
    // after a lone -- every word is a file, one that begins with -- too
    EXPECT_EQ(run({"markview", "--", "--pr"}), lines{"--print-me.jpg"});
    // the value of an option: a command after -P, a file after --files-from=
    lines after_p = run({"markview", "-P", "ech"});
    EXPECT_NE(std::find(after_p.begin(), after_p.end(), "echo"), after_p.end());
    EXPECT_EQ(run({"markview", "--files-from", "=", "l"}), lines{"list.txt"});
    EXPECT_EQ(run({"markview", "--files-from=l"}), lines{"--files-from=list.txt"});
}

}  // namespace
