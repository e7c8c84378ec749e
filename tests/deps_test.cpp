// tools/deps decides what to install from dpkg, id and sudo; here those and
// apt-get are stand-ins on a PATH of their own, which write each call they
// get to a log, so nothing on this machine is looked at or installed.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/harness.h"

namespace {

const std::string deps = MARKVIEW_TESTS_DIR "/../tools/deps";

// dpkg -s knows INSTALLED as installed, HELD as installed and on hold, and
// REMOVED as removed with its settings kept (it still answers, with status
// 0); sudo drops the environment, as the real one does, and runs the command
// when SUDO_OK is 1.
const char *const stand_ins[][2] = {
    {"dpkg",
     "case \" $INSTALLED \" in *\" $2 \"*) printf 'Package: %s\\nStatus: install ok installed\\n' \"$2\"; exit 0;; esac\n"
     "case \" $HELD \" in *\" $2 \"*) printf 'Package: %s\\nStatus: hold ok installed\\n' \"$2\"; exit 0;; esac\n"
     "case \" $REMOVED \" in *\" $2 \"*) printf 'Package: %s\\nStatus: deinstall ok config-files\\n' \"$2\"; exit 0;; esac\n"
     "echo \"dpkg-query: package '$2' is not installed and no information is available\" >&2\n"
     "exit 1\n"},
    {"apt-get", "echo \"apt-get $* [$DEBIAN_FRONTEND]\" >> \"$LOG\"\nexit \"${APT_STATUS:-0}\"\n"},
    {"id", "echo \"$FAKE_UID\"\n"},
    {"sudo",
     "echo \"sudo $*\" >> \"$LOG\"\n"
     "[ \"$SUDO_OK\" = 1 ] || { echo 'sudo: a password is required' >&2; exit 1; }\n"
     "unset DEBIAN_FRONTEND\n"
     "shift\n"
     "[ \"$1\" = true ] && exit 0\n"
     "while case $1 in *=*) export \"$1\" ;; *) false ;; esac; do shift; done\n"
     "exec \"$@\"\n"},
};

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        v.push_back(text.substr(at, nl - at));
    return v;
}

struct deps_case {
    const char *what;
    bool dpkg, sudo;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    std::vector<std::string> calls;  // what the log holds afterwards
    const char *out, *err;           // texts that stdout and stderr hold; "": nothing
};

bool holds(const std::string &text, const std::string &want)
{
    return want.empty() ? text.empty() : text.find(want) != std::string::npos;
}

// Installed for the test step but imagemagick (removed, settings kept) and locales.
#define LIBRARIES "pkg-config libchafa-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev " \
                  "libtiff-dev libheif-dev libde265-dev libdav1d-dev libraw-dev libexif-dev libglib2.0-dev"
const char *const most = "cmake g++ make libgtest-dev " LIBRARIES " libimage-exiftool-perl chafa timg groff-base dash dpkg-dev lintian";
const char *const all = "cmake g++ make libgtest-dev " LIBRARIES " imagemagick libimage-exiftool-perl chafa timg groff-base locales dash dpkg-dev lintian";

TEST(Deps, InstallsOnlyWhatIsMissingAndOnlyWhenAllowed)
{
    const std::string update = "apt-get update -q [noninteractive]";
    const std::string install = "apt-get install -y -q imagemagick locales [noninteractive]";
    const deps_case cases[] = {
        {"all there, as root", true, true, {{"INSTALLED", all}, {"FAKE_UID", "0"}}, 0, {}, "", ""},
        // Held at their version, they are installed all the same.
        {"on hold, not root", true, false, {{"HELD", "imagemagick locales"}, {"FAKE_UID", "1000"}}, 0, {}, "", ""},
        {"missing, as root", true, false, {{"FAKE_UID", "0"}}, 0, {update, install}, "installing imagemagick locales\n", ""},
        {"missing, sudo works",
         true,
         true,
         {{"FAKE_UID", "1000"}, {"SUDO_OK", "1"}},
         0,
         {"sudo -n true", "sudo -n DEBIAN_FRONTEND=noninteractive apt-get update -q", update,
          "sudo -n DEBIAN_FRONTEND=noninteractive apt-get install -y -q imagemagick locales", install},
         "installing imagemagick locales (with sudo)\n",
         ""},
        {"missing, sudo wants a password",
         true,
         true,
         {{"FAKE_UID", "1000"}, {"SUDO_OK", "0"}},
         1,
         {"sudo -n true"},
         "",
         "\n    apt-get install imagemagick locales\n"},
        {"missing, no sudo", true, false, {{"FAKE_UID", "1000"}}, 1, {}, "", "\n    apt-get install imagemagick locales\n"},
        {"missing, apt-get fails",
         true,
         false,
         {{"FAKE_UID", "0"}, {"APT_STATUS", "100"}},
         1,
         {update},
         "installing imagemagick locales\n",
         "apt-get failed"},
        {"no dpkg", false, true, {{"FAKE_UID", "0"}}, 0, {}, "", "needs: cmake g++ make libgtest-dev " LIBRARIES " imagemagick libimage-exiftool-perl chafa timg groff-base locales dash dpkg-dev lintian\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        harness::temp_dir dir;
        std::string bin = dir.path + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        for (auto &[name, body] : stand_ins) {
            std::string n = name;
            if ((n == "dpkg" && !c.dpkg) || (n == "sudo" && !c.sudo))
                continue;
            dir.file("bin/" + n, std::string("#!/bin/sh\n") + body, 0755);
        }
        harness::run_opts o;
        o.program = deps;
        o.args = {"test"};
        o.exact_env = true;
        o.env = {{"PATH", bin}, {"LOG", dir.path + "/log"}, {"INSTALLED", most}, {"REMOVED", "imagemagick"}};
        for (auto &kv : c.env)
            o.env.push_back(kv);
        auto r = harness::run(o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(lines(harness::slurp(dir.path + "/log")), c.calls);
        EXPECT_TRUE(holds(r.out, c.out)) << r.out;
        EXPECT_TRUE(holds(r.err, c.err)) << r.err;
    }
}

}  // namespace
