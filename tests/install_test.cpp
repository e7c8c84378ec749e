// The install rules put the program, the default viewer beside it and the
// manual page under PREFIX, inside DESTDIR.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

TEST(Install, PutsTheThreeFilesInPlace)
{
    harness::temp_dir dest;
    std::string build = MARKVIEW_BIN;
    build.erase(build.rfind('/'));
    harness::run_opts o;
    o.program = "/bin/sh";
    o.args = {"-c", "exec cmake --install \"$1\" --prefix /usr", "sh", build};
    o.env = {{"DESTDIR", dest.path}};
    o.timeout_s = 60;
    harness::run_result r = harness::run(o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct {
        const char *path;
        bool executable;
    } files[] = {
        {"/usr/bin/markview", true},
        {"/usr/bin/vpic.exe", true},
        {"/usr/share/man/man1/markview.1", false},
    };
    for (auto &f : files) {
        struct stat st;
        ASSERT_EQ(stat((dest.path + f.path).c_str(), &st), 0) << f.path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f.path;
        EXPECT_EQ((st.st_mode & 0111) == 0111, f.executable) << f.path;
    }

    // Run by its path, with its directory not on PATH, the program finds the
    // viewer installed beside it.
    const std::string path = "/usr/bin:/bin";
    ASSERT_NE(access("/usr/bin/vpic.exe", F_OK), 0);
    ASSERT_NE(access("/bin/vpic.exe", F_OK), 0);
    const std::string pic = MARKVIEW_TESTS_DIR "/../examples/pictures/red-circle.png";
    harness::run_opts m;
    m.program = dest.path + "/usr/bin/markview";
    m.args = {pic};
    m.env = {{"PATH", path}};
    m.input = "\r";
    r = harness::run(m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pic + "\n");
    EXPECT_NE(r.err.find(pic + ": PNG image"), std::string::npos) << r.err;
}

}  // namespace
