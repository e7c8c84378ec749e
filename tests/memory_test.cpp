// Memory that runs out anywhere in the program: every failed allocation, in
// the entry's strings and vectors, the expander, the response file or the
// file list, ends the run with one message, exit code 1 and an empty list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/markview.h"
#include "platform/sizes.h"
#include "startup/guard.h"
#include "tests/support/harness.h"

extern char **environ;

// Every operator new of this program comes here: counted, and failing at
// the nth call from the moment a test arms it.
static long new_calls;
static long new_fail_at;  // 0: none fails

void *operator new(std::size_t n)
{
    if (new_fail_at != 0 && ++new_calls == new_fail_at)
        throw std::bad_alloc();
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
// Through a pointer the compiler cannot see through, so that it does not
// take the pairing of this new with free for a mismatch.
static void (*volatile release)(void *) = std::free;
void operator delete(void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }

namespace {

struct outcome {
    int status = -1;  // exit code, -1 when a signal ended the run
    std::string out, err;
};

// Runs the whole program on args (argv[1..]) in a child, keys from
// /dev/null, with the nth operator new failing (0: none; -1: none, and the
// calls made are counted into *calls).
outcome run_program(const harness::temp_dir &dir, const std::vector<std::string> &args, long fail_at,
                    long *calls = nullptr)
{
    const std::string out = dir.path + "/out", err = dir.path + "/err", count = dir.path + "/count";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        static std::vector<std::string> words;
        words = args;
        words.insert(words.begin(), "prog");
        static std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        new_calls = 0;
        new_fail_at = fail_at < 0 ? -1 : fail_at;
        int rc = guarded_main(int(argv.size() - 1), argv.data(), environ);
        if (fail_at < 0) {
            std::string n = std::to_string(new_calls);
            new_fail_at = 0;
            int c = open(count.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            (void)!write(c, n.data(), n.size());
        }
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = harness::slurp(out);
    r.err = harness::slurp(err);
    if (calls)
        *calls = std::atol(harness::slurp(count).c_str());
    return r;
}

TEST(Memory, EveryFailedNewEndsTheRunWithOneMessageAndNoList)
{
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    const std::string a = dir.file("a.jpg", ""), b = dir.file("b.jpg", "");
    const std::string list = dir.file("list", a + " " + b + "\n");
    const std::vector<std::vector<std::string>> rows = {
        {"-P", viewer.path, a, "--", b, dir.path + "/*.jpg", "x{1,2}"},
        {"-P", viewer.path, "-+-+-" + list},
    };
    for (const auto &args : rows) {
        SCOPED_TRACE(args.back());
        long needed = 0;
        outcome clean = run_program(dir, args, -1, &needed);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_GT(needed, 10);
        for (long n = 1; n <= needed; ++n) {
            SCOPED_TRACE("operator new " + std::to_string(n) + " of " + std::to_string(needed) + " fails");
            outcome r = run_program(dir, args, n);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "prog: memory exhausted\n");
            EXPECT_EQ(r.out, "");
        }
    }
}

// A file-list allocator whose nth call fails.
long list_calls, list_fail_at;
void *failing_list(void *block, std::size_t bytes)
{
    if (++list_calls == list_fail_at)
        return nullptr;
    return std::realloc(block, bytes);
}

TEST(Memory, AFileListThatCannotGrowIsNoShorterList)
{
    // Past the list's first block, so that it grows more than once; in a
    // response file, which holds them in the 16-bit build too.
    harness::temp_dir dir;
    std::string names;
    for (int i = 0; i < 600; ++i)
        names += "f" + std::to_string(i) + "\n";
    const std::vector<std::string> args = {"-P", "/bin/true", "-+-+-" + dir.file("list", names)};
    for (long n : {1, 2, 3}) {
        SCOPED_TRACE("growth " + std::to_string(n) + " fails");
        list_calls = 0;
        list_fail_at = n;
        list_realloc = failing_list;
        outcome r = run_program(dir, args, 0);
        list_realloc = plain_realloc;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prog: memory exhausted\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
