#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/sizes.h"
#include "startup/entry.h"
#include "tests/support/harness.h"

using namespace std::string_literals;

namespace {

// The words of a response vector; frees its two blocks (the text block
// begins with the first word).
std::vector<std::string> words_of(char **v)
{
    std::vector<std::string> w;
    for (char **p = v; *p; ++p)
        w.push_back(*p);
    std::free(v[0]);
    std::free(v);
    return w;
}

TEST(ResponseFile, WordsAreSplitAtBlanksTabsAndNewlinesOnly)
{
    using words = std::vector<std::string>;
    std::string many_words;  // 8 KiB, more than one read takes
    while (many_words.size() < 8192)
        many_words += " word" + std::to_string(many_words.size());
    struct row {
        std::string text;
        words want;  // after the program name
    };
    const row rows[] = {
        {"", {}},
        {" \t\n\n ", {}},
        {"a b\tc\nd", {"a", "b", "c", "d"}},
        {"  one\r\ntwo\r\n", {"one", "two"}},
        {"x\ry", {"xy"}},
        {"a b\x1a c d", {"a", "b"}},
        // A Ctrl-Z ends the text, not only the part of it read at once.
        {"a b\x1a" + many_words, {"a", "b"}},
        {"a b\0c d"s, {"a", "b"}},
        // Taken literally: nothing is quoted, expanded or escaped.
        {"*.gif $HOME \"q r\" 'q' a\\b `ls` {a,b} ~ -P", {"*.gif", "$HOME", "\"q", "r\"", "'q'", "a\\b", "`ls`", "{a,b}", "~", "-P"}},
        {"\x95\x5C \x81", {"\x95\x5C", "\x81"}},
    };
    harness::temp_dir dir;
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.text));
        std::string path = dir.file("list", r.text);
        words want{"prog"};
        want.insert(want.end(), r.want.begin(), r.want.end());
        EXPECT_EQ(words_of(read_respfile("prog", path.c_str())), want);
    }
}

// A response-file allocator that refuses blocks past 1 MiB, so that a reader
// that went on past a NUL fails rather than take the machine's memory.
void *capped_realloc(void *block, std::size_t bytes) { return bytes > (1u << 20) ? nullptr : std::realloc(block, bytes); }

TEST(ResponseFile, ANulEndsTheTextAndNothingAfterItIsRead)
{
    harness::temp_dir dir;
    const std::string link = dir.path + "/x.jpg";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    auto *const saved = resp_realloc;
    resp_realloc = capped_realloc;
    for (const std::string &path : {"/dev/zero"s, link, dir.file("list", "a.jpg\0"s + std::string(2u << 20, 'b'))}) {
        SCOPED_TRACE(path);
        const char *msg, *detail;
        char **v = load_respfile("prog", path.c_str(), &msg, &detail);
        ASSERT_NE(v, nullptr) << msg;
        std::vector<std::string> want{"prog"};
        if (path == dir.path + "/list")
            want.push_back("a.jpg");
        EXPECT_EQ(words_of(v), want);
    }
    resp_realloc = saved;

    // The whole program, as a user would name it.
    harness::run_opts o;
    o.args = {"-+-+-" + link};
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.timed_out);
}

TEST(ResponseFile, ProgramNameIsOneWordWhateverItHolds)
{
    harness::temp_dir dir;
    std::string path = dir.file("list", "a");
    EXPECT_EQ(words_of(read_respfile("/opt/my tools/mv", path.c_str())),
              (std::vector<std::string>{"/opt/my tools/mv", "a"}));
}

// Writes text into fd in pieces, as a slow producer would, then closes it.
// A reader that stops early (at a Ctrl-Z) costs only a failed write.
std::thread writer(int fd, std::string text)
{
    return std::thread([fd, text = std::move(text)] {
        for (std::size_t at = 0; at < text.size();) {
            ssize_t n = write(fd, text.data() + at, std::min<std::size_t>(text.size() - at, 7000));
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        close(fd);
    });
}

TEST(ResponseFile, ReadToItsEndFromPipesFifosAndStandardInput)
{
    // Past several growths of the block (within one 16-bit block in that
    // build), with CR LF line ends and a Ctrl-Z after which nothing counts.
    std::string text;
    std::vector<std::string> want{"prog"};
    for (int i = 0; i < (sizes::dos_limits ? 3000 : 30000); ++i) {
        want.push_back("name" + std::to_string(i));
        text += want.back() + (i % 3 ? " " : "\r\n");
    }
    text += "\x1a after the end";
    EXPECT_EQ(harness::in_child([&]() -> std::string {
        std::signal(SIGPIPE, SIG_IGN);
        harness::temp_dir dir;
        const std::string fifo = dir.path + "/fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return "no fifo";
        std::string failures;
        for (const char *how : {"pipe", "fifo", "/dev/stdin"}) {
            const std::vector<std::string> fds = harness::open_fds();
            std::string path;
            std::thread w;
            if (std::strcmp(how, "fifo") == 0) {
                path = fifo;
                w = std::thread([&] {
                    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    writer(fd, text).join();
                });
            } else {
                int p[2];
                if (pipe2(p, O_CLOEXEC) != 0)
                    return "no pipe";
                path = "/dev/fd/" + std::to_string(p[0]);
                if (std::strcmp(how, "/dev/stdin") == 0) {
                    dup2(p[0], 0);
                    close(p[0]);
                    path = how;
                }
                w = writer(p[1], text);
            }
            const char *msg, *detail;
            char **v = load_respfile("prog", path.c_str(), &msg, &detail);
            w.join();
            if (std::strcmp(how, "pipe") == 0)
                close(std::atoi(path.c_str() + 8));
            if (!v) {
                failures += std::string(how) + ": " + (msg ? msg : "") + ": " + (detail ? detail : "") + "\n";
                continue;
            }
            if (words_of(v) != want)
                failures += std::string(how) + ": other words\n";
            if (harness::open_fds() != fds)
                failures += std::string(how) + ": a descriptor left open\n";
        }
        return failures;
    }),
              "");
}

TEST(Report, LeavesOutMissingParts)
{
    testing::internal::CaptureStderr();
    report("prog", "file", "cannot open");
    report("prog", "memory exhausted", nullptr);
    report("prog", nullptr, nullptr);
    report("prog", "", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: file: cannot open\nprog: memory exhausted\nprog\nprog: : \n");
}

}  // namespace
