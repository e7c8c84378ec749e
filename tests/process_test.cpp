/*
 * Checks the status and output of shell commands, then how a program's name is looked up through
 * PATH, both by running it and by asking for its path. The lookup tests place a small script where
 * a wrong search would find it. The second changes this process's directory and PATH and puts both
 * back at its end, while the third works inside harness::in_child and compares one returned
 * string.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "tests/support/harness.h"

namespace {

TEST(Process, ShellCommandStatusAndOutput)
{
    char path[] = "/tmp/arXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(shell_command("echo hi; exit 3", fd), 3);
    // Zeroed and read one byte short, so the text stays terminated for the string comparison.
    char buf[16] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf - 1, 0), 3);
    EXPECT_STREQ(buf, "hi\n");
    // $$ is the shell itself, so it dies of signal 15 and the status is 143.
    EXPECT_EQ(shell_command("kill -TERM $$", -1), 128 + 15);
    close(fd);
    unlink(path);
}

TEST(Process, SpawnSearchesPathOnlyUnlessNamedWithDirectory)
{
    char dir[] = "/tmp/spXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string prog = std::string(dir) + "/tool";
    int fd = open(prog.c_str(), O_WRONLY | O_CREAT, 0755);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "#!/bin/sh\nexit 7\n", 17), 17);
    // Closed before any run: Linux refuses to execute a file still open for writing.
    close(fd);

    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // From here a bare "tool" would be found if the current directory were searched.
    ASSERT_EQ(chdir(dir), 0);
    const char *argv[] = {"tool", nullptr};
    // Copied, since setenv may invalidate the pointer getenv returned.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    // An empty element is not the current directory.
    setenv("PATH", (std::string(dir) + "/missing::").c_str(), 1);
    errno = 0;
    EXPECT_EQ(spawn_wait("tool", argv, -1), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(spawn_wait("./tool", argv, -1), 7);
    // The lookup itself: PATH, then the directory asked for besides.
    EXPECT_EQ(find_program("tool"), "");
    EXPECT_EQ(find_program("tool", dir), prog);
    EXPECT_EQ(find_program("./tool"), "./tool");
    EXPECT_EQ(find_program("./missing", dir), "");
    EXPECT_EQ(find_program("", dir), "");
    setenv("PATH", dir, 1);
    EXPECT_EQ(spawn_wait("tool", argv, -1), 7);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(chdir(old), 0);
    unlink(prog.c_str());
    rmdir(dir);
}

TEST(Process, AnEmptyPathElementIsNoDirectory)
{
    // Neither the current directory nor, with the separator added, the
    // root: in a root of the test's own, where both hold the program.
    harness::temp_dir root;
    root.file("tool", "#!/bin/sh\n", 0755);
    ASSERT_EQ(mkdir((root.path + "/sub").c_str(), 0755), 0);
    root.file("sub/tool", "#!/bin/sh\n", 0755);
    std::string got = harness::in_child([&]() -> std::string {
        std::string refused = harness::own_mounts();
        if (!refused.empty())
            return "refused: " + refused;
        if (chroot(root.path.c_str()) != 0 || chdir("/") != 0)
            return std::string("refused: chroot: ") + std::strerror(errno);
        std::string out;
        // The last path, "/", names the root outright and proves the program can be found there.
        for (const char *path : {"::", "", ":", ":/sub", "/sub::", "/"}) {
            setenv("PATH", path, 1);
            out += std::string(path) + " " + find_program("tool") + "\n";
        }
        return out;
    });
    if (got.rfind("refused: ", 0) == 0)
        GTEST_SKIP() << "the kernel refuses a namespace of the test's own, " << got.substr(9);
    // "/" plus the separator plus the name gives "//tool".
    EXPECT_EQ(got, ":: \n \n: \n:/sub /sub/tool\n/sub:: /sub/tool\n/ //tool\n");
}

}  // namespace
