// The install rules put the program, the stand-in viewer beside it and the
// manual page under PREFIX, inside DESTDIR.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

#include <sys/stat.h>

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
    EXPECT_EQ(harness::slurp(dest.path + "/usr/bin/vpic.exe"),
              harness::slurp(MARKVIEW_TESTS_DIR "/../tools/vpic.exe"));
}

}  // namespace
