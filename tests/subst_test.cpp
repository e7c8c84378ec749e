#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "platform/process.h"
#include "tests/support/harness.h"
#include "tests/support/rule.h"
#include "tests/support/tokens.h"

namespace {

std::vector<token> got;  // what the sink received, the final 0 included
int collect_token(token t)
{
    got.push_back(t);
    return 0;
}

std::string shown()
{
    std::vector<token> s = got;
    s.push_back(0);
    return tk_show(s.data());
}

// A command runner that writes `fake_output` and returns `fake_status`,
// noting what the temporary file looked like while the "command" ran.
std::string fake_output;
int fake_status;
int fake_calls;
std::string seen_file;  // what the descriptor's link in /proc names
mode_t seen_mode;
nlink_t seen_links;
int fake_runner(const char *, int out_fd)
{
    ++fake_calls;
    std::string link = "/proc/self/fd/" + std::to_string(out_fd);
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    seen_file = n > 0 ? std::string(buf, std::size_t(n)) : "";
    struct stat st;
    seen_mode = fstat(out_fd, &st) == 0 ? st.st_mode & 07777 : 0;
    seen_links = fstat(out_fd, &st) == 0 ? st.st_nlink : 99;
    std::size_t off = 0;
    while (off < fake_output.size()) {
        ssize_t n = write(out_fd, fake_output.data() + off, fake_output.size() - off);
        if (n <= 0)
            return -1;
        off += static_cast<std::size_t>(n);
    }
    return fake_status;
}

// Each test gets a private temporary directory as "temp", and must leave it
// empty: a temporary file left behind fails the test.
class Subst : public ::testing::Test {
protected:
    std::string dir;
    std::string saved[4];
    bool had[4] = {};
    static constexpr const char *vars[4] = {"TMPDIR", "temp", "TMP", "TEMP"};

    void SetUp() override
    {
        char tmpl[] = "/tmp/substXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (int i = 0; i < 4; ++i) {
            const char *v = std::getenv(vars[i]);
            had[i] = v != nullptr;
            saved[i] = v ? v : "";
            unsetenv(vars[i]);
        }
        setenv("temp", dir.c_str(), 1);
        reset_temp_dir();
        got.clear();
        fake_output.clear();
        fake_status = 0;
        fake_calls = 0;
        seen_file.clear();
        seen_mode = 0;
        seen_links = 99;
    }

    void TearDown() override
    {
        run_command = shell_output;
        enc_fail_at(0);
        EXPECT_EQ(entries(), std::vector<std::string>{}) << "left behind in " << dir;
        for (const std::string &e : entries())
            unlink((dir + "/" + e).c_str());
        rmdir(dir.c_str());
        for (int i = 0; i < 4; ++i) {
            if (had[i])
                setenv(vars[i], saved[i].c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        reset_temp_dir();
    }

    std::vector<std::string> entries() const { return harness::dir_entries(dir); }

    int run(const std::vector<token> &in)
    {
        got.clear();
        return substitute(in.data(), collect_token);
    }
};

TEST_F(Subst, Table)
{
    rule_in_force sjis(charset::sjis);
    setenv("SUBST_EMPTY", "", 1);
    unsetenv("SUBST_UNSET");
    setenv("SUBST_META", "\"'`$\\{,}*", 1);
    setenv("SUBST_LINES", "c\nd", 1);
    setenv("SUBST_KANJI", "\x83\x41z", 1);
    setenv("SUBST_LEAD", "a\x83", 1);
    setenv("SUBST_EB", "\xEB\xA9\xEB\xAF", 1);
    struct {
        std::vector<token> in;
        const char *want;
    } cases[] = {
        // variables
        {tks({"x", T_VAR, "SUBST_UNSET", T_VAR, "y"}), "x y"},
        {tks({"x", T_VAR, "SUBST_EMPTY", T_VAR, "y"}), "x y"},
        {tks({"x", T_VAR, T_VAR, "y"}), "x y"},
        {tks({T_VAR, "SUBST_META", T_VAR}), "\" ' ` $ \\ { , } *"},
        {tks({T_VAR, "SUBST_KANJI", T_VAR}), "0x8341 z"},
        {tks({T_VAR, "SUBST_LEAD", T_VAR}), "a 0x83"},
        {tks({T_VAR, "SUBST_EB", T_VAR}), "0xEB 0xA9 0xEB 0xAF"},
        {tks({T_DQ, T_VAR, "SUBST_LINES", T_VAR, T_DQ}), "T_DQ c 0xA d T_DQ"},
        // commands: T_OUT before each word of the output
        {tks({"x", T_BQ, "printf ''", T_BQ, "y"}), "x y"},
        {tks({T_DQ, T_BQ, "printf ''", T_BQ, T_DQ}), "T_DQ T_DQ"},
        {tks({T_BQ, "printf 'a\\r\\nb\\r\\n'", T_BQ}), "T_OUT a 0xA T_OUT b"},
        {tks({T_DQ, T_BQ, "printf 'a\\r\\nb\\r\\n'", T_BQ, T_DQ}), "T_DQ T_OUT a T_DQ 0xA T_DQ T_OUT b T_DQ"},
        {tks({T_DQ, T_BQ, "printf 'a\\n\\n'", T_BQ, T_DQ}), "T_DQ T_OUT a T_DQ 0xA T_DQ T_DQ"},
        {tks({T_BQ, "printf 'a\\032b\\n'", T_BQ}), "T_OUT a"},
        {tks({T_BQ, "echo out; exit 3", T_BQ}), "T_OUT o u t"},
        {tks({T_BQ, "printf '%s' '\"$x`{,}'", T_BQ}), "T_OUT \" $ x ` { , }"},
        {tks({T_BQ, "printf '\\203\\101'", T_BQ}), "T_OUT 0x8341"},
        {tks({T_DQ, "x", T_BQ, "printf 'a\\nb'", T_BQ, "y", T_DQ}), "T_DQ x T_OUT a T_DQ 0xA T_DQ T_OUT b y T_DQ"},
        {tks({T_DQ, T_BQ, "printf 'a\\nb'", T_BQ, T_VAR, "SUBST_LINES", T_VAR, T_DQ}),
         "T_DQ T_OUT a T_DQ 0xA T_DQ T_OUT b c 0xA d T_DQ"},
        // a command after a closed double-quoted region is not split
        {tks({T_DQ, T_DQ, T_BQ, "printf 'a\\nb'", T_BQ}), "T_DQ T_DQ T_OUT a 0xA T_OUT b"},
        // everything else passes unchanged
        {tks({T_SQ, "$`", T_SQ, T_ESC, "*", T_LBRACE, "a", T_COMMA, T_RBRACE, T_NL}),
         "T_SQ $ ` T_SQ T_ESC * T_LBRACE a T_COMMA T_RBRACE T_NL"},
    };
    for (const auto &c : cases) {
        std::string in = tk_show(c.in.data());
        long live = enc_live_blocks();
        ASSERT_EQ(run(c.in), E_OK) << in;
        ASSERT_FALSE(got.empty()) << in;
        EXPECT_EQ(got.back(), 0) << in;
        got.pop_back();
        EXPECT_EQ(shown(), c.want) << in;
        EXPECT_EQ(enc_live_blocks(), live) << in;
    }
    for (const char *v : {"SUBST_EMPTY", "SUBST_META", "SUBST_LINES", "SUBST_KANJI", "SUBST_LEAD", "SUBST_EB"})
        unsetenv(v);
}

// Under UTF-8 every byte of a value or of a command's output is a token of
// its own: a character never becomes one token, and no bytes make a marker.
TEST_F(Subst, Utf8TextIsBytes)
{
    setenv("SUBST_UTF8", "\xC3\xA9\xEB\xA9\xEB\xAF\x83", 1);
    const struct {
        std::vector<token> in;
        const char *want;
    } cases[] = {
        {tks({T_VAR, "SUBST_UTF8", T_VAR}), "0xC3 0xA9 0xEB 0xA9 0xEB 0xAF 0x83"},
        {tks({T_BQ, "printf '\\343\\201\\202\\203\\101'", T_BQ}), "T_OUT 0xE3 0x81 0x82 0x83 A"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(run(c.in), E_OK);
        got.pop_back();
        EXPECT_EQ(shown(), c.want);
    }
    unsetenv("SUBST_UTF8");
}

TEST_F(Subst, TempDirChoice)
{
    // The longest directory leaves room for "/arXXXXXX" and the zero byte.
    const std::size_t longest = sizes::path_max - 10;
    const std::string d70 = "/" + std::string(longest - 1, 'd'), d71 = "/" + std::string(longest, 'd');
    const std::string d70s = d70 + "/", d71s = d71 + "/", ok70 = d70 + "/arXXXXXX";
    struct {
        const char *tmpdir, *temp, *tmp, *temp_up;
        const char *want;  // null: no name can be made
    } cases[] = {
        {"/x", "/a", "/b", "/c", "/x/arXXXXXX"},
        {nullptr, "/a", "/b", "/c", "/a/arXXXXXX"},
        {nullptr, nullptr, "/b", "/c", "/b/arXXXXXX"},
        {nullptr, nullptr, nullptr, "/c/", "/c/arXXXXXX"},
        // Empty values count as unset; with nothing set it is /tmp, never
        // the current directory.
        {"", "", "/b", nullptr, "/b/arXXXXXX"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp/arXXXXXX"},
        {"", "", "", "", "/tmp/arXXXXXX"},
        {"/", nullptr, nullptr, nullptr, "/arXXXXXX"},
        {nullptr, nullptr, "/t//", nullptr, "/t//arXXXXXX"},
        // A backslash is a byte of the name.
        {nullptr, nullptr, "/t\\", nullptr, "/t\\/arXXXXXX"},
        {nullptr, "a\\b", nullptr, nullptr, "a\\b/arXXXXXX"},
        {d70.c_str(), nullptr, nullptr, nullptr, ok70.c_str()},
        {d70s.c_str(), nullptr, nullptr, nullptr, ok70.c_str()},
        {d71.c_str(), nullptr, nullptr, nullptr, nullptr},
        {nullptr, d71s.c_str(), nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const char *vals[4] = {c.tmpdir, c.temp, c.tmp, c.temp_up};
        std::string label;
        for (int i = 0; i < 4; ++i) {
            if (vals[i])
                setenv(vars[i], vals[i], 1);
            else
                unsetenv(vars[i]);
            label += std::string(vals[i] ? vals[i] : "-") + " ";
        }
        reset_temp_dir();
        char buf[sizes::path_max];
        const char *name = make_tempname(buf);
        if (!c.want) {
            EXPECT_EQ(name, nullptr) << label;
            continue;
        }
        ASSERT_EQ(name, buf) << label;
        EXPECT_STREQ(name, c.want) << label;
    }
}

TEST_F(Subst, TempDirIsChosenOnce)
{
    setenv("TMP", (dir + "/").c_str(), 1);
    unsetenv("temp");
    std::string want = dir + "/arXXXXXX";
    EXPECT_STREQ(make_tempname(nullptr), want.c_str());
    setenv("temp", "/elsewhere", 1);
    char buf[sizes::path_max];
    EXPECT_STREQ(make_tempname(buf), want.c_str());
    reset_temp_dir();
    EXPECT_STREQ(make_tempname(buf), "/elsewhere/arXXXXXX");
}

TEST_F(Subst, TempFileIsMadeInChosenDirAndGoneFromItBeforeTheCommandRuns)
{
    setenv("TMPDIR", (dir + "/").c_str(), 1);
    setenv("temp", (dir + "/missing").c_str(), 1);
    run_command = fake_runner;
    fake_output = "a\r\nb\n";
    fake_status = 5;
    int code = -1;
    char *out = capture("anything", &code);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(code, E_OK);
    EXPECT_STREQ(out, "a\nb");
    enc_free(out);
    // The system names a removed file's descriptor "path (deleted)".
    ASSERT_EQ(seen_file.size(), dir.size() + 9 + 10) << seen_file;
    EXPECT_EQ(seen_file.compare(0, dir.size() + 3, dir + "/ar"), 0) << seen_file;
    EXPECT_NE(seen_file.substr(dir.size(), 9), "/arXXXXXX") << seen_file;  // the X's were filled in
    EXPECT_EQ(seen_file.substr(dir.size() + 9), " (deleted)");
    EXPECT_EQ(seen_links, 0u);
    EXPECT_EQ(seen_mode, 0600u);
}

TEST_F(Subst, Failures)
{
    // nothing after the failing region is put, and no final 0
    const std::vector<token> line = tks({"a", T_BQ, "cmd", T_BQ, "b"});
    long live = enc_live_blocks();

    run_command = fake_runner;
    fake_status = -1;
    EXPECT_EQ(run(line), E_EXEC);
    EXPECT_EQ(shown(), "a");
    EXPECT_EQ(fake_calls, 1);

    // The output and its zero byte in one block: 65,534 bytes at most in
    // the 16-bit build, what memory holds here.
    fake_status = 0;
    fake_output = std::string(sizes::dos_limits ? sizes::block_max - 1 : 3000000, 'x');
    int code = -1;
    char *out = capture("cmd", &code);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::strlen(out), fake_output.size());
    enc_free(out);
    if (sizes::dos_limits) {
        fake_output += 'x';  // no room left for the terminating 0
        EXPECT_EQ(run(line), E_OVERFLOW);
        EXPECT_EQ(shown(), "a");
    }

    fake_output = "x";
    enc_fail_at(1);  // the command's text
    fake_calls = 0;
    EXPECT_EQ(run(line), E_NOMEM);
    EXPECT_EQ(fake_calls, 0);
    enc_fail_at(2);  // the output block
    EXPECT_EQ(run(line), E_NOMEM);
    EXPECT_EQ(fake_calls, 1);
    enc_fail_at(2);  // the value's copy
    EXPECT_EQ(run(tks({"a", T_VAR, "HOME", T_VAR, "b"})), E_NOMEM);
    EXPECT_EQ(shown(), "a");
    enc_fail_at(0);

    auto sink_full = [](token) { return -1; };
    EXPECT_EQ(substitute(line.data(), sink_full), E_OVERFLOW);

    fake_calls = 0;
    for (std::string bad : {dir + "/missing", std::string(71, 'd')}) {
        setenv("temp", bad.c_str(), 1);
        reset_temp_dir();
        EXPECT_EQ(run(line), E_TEMP) << bad;
        EXPECT_EQ(shown(), "a");
    }
    EXPECT_EQ(fake_calls, 0);
    EXPECT_EQ(enc_live_blocks(), live);
}

TEST_F(Subst, CommandRunsThroughShellWithStdoutClosed)
{
    // With handle 1 closed the temporary file could land on it; the command's
    // output must still be captured.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(1);
        int code = -1;
        char *out = capture("echo hi; echo there", &code);
        _exit(out && code == E_OK && std::strcmp(out, "hi\nthere") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
