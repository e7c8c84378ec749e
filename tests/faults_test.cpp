// The program under failure: memory that runs out at any allocation, children
// that die or cannot start, temporary directories that cannot be used,
// signals that arrive while a temporary file exists.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "tests/support/harness.h"

namespace {

// The names in dir, "." and ".." left out.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Makes dir the directory of temporary files for this process.
void use_temp_dir(const std::string &dir)
{
    unsetenv("TMP");
    unsetenv("TEMP");
    setenv("temp", dir.c_str(), 1);
    reset_temp_dir();
}

TEST(TempFile, SignalDuringCommandRemovesIt)
{
    struct row {
        int sig;
        bool ignored;   // the program started with the signal ignored
        bool survives;  // the command runs to its end
    };
    const row rows[] = {
        {SIGTERM, false, false},
        {SIGHUP, false, false},
        {SIGINT, false, true},  // interrupts are the child's while it runs
        {SIGHUP, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(strsignal(r.sig) + std::string(r.ignored ? ", ignored" : ""));
        harness::temp_dir dir;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            if (r.ignored)
                std::signal(r.sig, SIG_IGN);
            use_temp_dir(dir.path);
            int code = -1;
            char *out = capture("sleep 1; echo done", &code);
            _exit(out && code == E_OK && std::strcmp(out, "done") == 0 ? 0 : 1);
        }
        setpgid(pid, pid);
        // Once the file is there the command is running.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (entries(dir.path).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(entries(dir.path).size(), 1u);
        kill(pid, r.sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        kill(-pid, SIGKILL);  // the command, when it outlived us
        if (r.survives)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << status;
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{});
    }
}

TEST(TempFile, CommandKilledBySignalLeavesNothing)
{
    harness::temp_dir dir;
    use_temp_dir(dir.path);
    long live = enc_live_blocks();
    int code = -1;
    char *out = capture("echo part; kill -KILL $$", &code);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(code, E_OK);  // a status is no error, whatever ended the command
    EXPECT_STREQ(out, "part");
    enc_free(out);
    EXPECT_EQ(enc_live_blocks(), live);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{});
    EXPECT_EQ(pending_temp(), nullptr);
    // The handlers are gone with the file.
    struct sigaction now{};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
