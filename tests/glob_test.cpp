#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "tests/support/harness.h"
#include "tests/support/wildtext.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> found;
int fail_after = -1;  // calls of record before it starts failing, -1 never

int record(const char *name)
{
    if (fail_after >= 0 && static_cast<int>(found.size()) >= fail_after)
        return -1;
    found.push_back(name);
    return 0;
}

// The tree of the search examples, in a private directory:
//   A.GIF B.GIF X.TXT .hidden c:pic.bmp -x.bmp back\slash.bmp
//   A/SUB/BAR.DOC A/SUB/BAZ.DOC A/OLD/README
//   links/tosub -> ../A/SUB, links/dangling -> nowhere, links/file
class GlobTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        char tmpl[] = "/tmp/globXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char *f : {"A.GIF", "B.GIF", "X.TXT", ".hidden", "c:pic.bmp", "-x.bmp", "back\\slash.bmp", "A/SUB/BAR.DOC",
                              "A/SUB/BAZ.DOC", "A/OLD/README", "links/file"})
            touch(f);
        fs::create_symlink("../A/SUB", root + "/links/tosub");
        fs::create_symlink("nowhere", root + "/links/dangling");
        found.clear();
        fail_after = -1;
    }
    void TearDown() override
    {
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(root, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    void touch(const std::string &rel)
    {
        fs::path p = root + "/" + rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p).put('x');
    }

    // glob_word's code for the word, the names it handed on left in `found`.
    int glob(const std::string &word, int nomatch_flag = 0)
    {
        auto t = wild(word);
        int state = 0;
        found.clear();
        return glob_word(t.data(), record, nomatch_flag, &state);
    }

    // The names found for root/rel, with root/ taken off again, sorted.
    std::vector<std::string> names_under(const std::string &rel)
    {
        EXPECT_EQ(glob(root + "/" + rel), 0) << rel;
        std::vector<std::string> out;
        for (auto &n : found) {
            EXPECT_EQ(n.compare(0, root.size() + 1, root + "/"), 0) << n;
            out.push_back(n.substr(root.size() + 1));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

using names = std::vector<std::string>;

TEST_F(GlobTest, FindsPathsAcrossComponents)
{
    const struct {
        const char *word;
        names want;
    } cases[] = {
        {"*.gif", {"A.GIF", "B.GIF"}},
        {"*.GIF", {"A.GIF", "B.GIF"}},
        {"A/*/b*", {"A/SUB/BAR.DOC", "A/SUB/BAZ.DOC"}},
        {"A/*/README", {"A/OLD/README"}},
        {"a*/*/README", {"A/OLD/README"}},  // A.GIF is no directory
        {"A/*/readme", {"A/OLD/README"}},   // a literal part missing as typed matches ignoring case
        {"a/*/b*", {"A/SUB/BAR.DOC", "A/SUB/BAZ.DOC"}},
        // A backslash is a byte of a name, never a separator.
        {"A\\*/b*", {}},
        {"A/*\\README", {}},
        {"back\\*", {"back\\slash.bmp"}},
        {"*\\s*", {"back\\slash.bmp"}},
        {"*", {"-x.bmp", "A", "A.GIF", "B.GIF", "X.TXT", "back\\slash.bmp", "c:pic.bmp", "links"}},
        {".*", {".", "..", ".hidden"}},
        {"*/", {"A/", "links/"}},
        {"links/*", {"links/dangling", "links/file", "links/tosub"}},
        {"links/*/BAR.DOC", {"links/tosub/BAR.DOC"}},  // a link to a directory is one
        {"links/file/*", {}},                           // a file where a directory should be
        {"links/dangling/*", {}},
        {"missing/*", {}},
        {"A[/]*", {}},  // the slash is inside the set
        {"*.none", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names_under(c.word), c.want) << c.word;
}

TEST_F(GlobTest, RelativeToTheCurrentDirectory)
{
    // In a child, so that this process keeps its own directory.
    auto in_root = [&](const std::string &word) {
        std::string text = harness::in_child([&] {
            int code = chdir(root.c_str()) == 0 ? glob(word) : -1;
            std::string out = std::to_string(code) + "\n";
            for (auto &n : found)
                out += n + "\n";
            return out;
        });
        names lines;
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        std::sort(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
        return lines;
    };
    EXPECT_EQ(in_root("*.gif"), (names{"0", "A.GIF", "B.GIF"}));
    EXPECT_EQ(in_root("A/*/README"), (names{"0", "A/OLD/README"}));
    // No drive letters here: c: is part of the pattern.
    EXPECT_EQ(in_root("c:*.bmp"), (names{"0", "c:pic.bmp"}));
    // A found name that would read as an option is given as a path.
    EXPECT_EQ(in_root("*.bmp"), (names{"0", "./-x.bmp", "back\\slash.bmp", "c:pic.bmp"}));
    EXPECT_EQ(in_root("-*"), (names{"0", "./-x.bmp"}));
    // So is one under a found folder whose name begins with '-'.
    touch("-d/file");
    EXPECT_EQ(in_root("*/file"), (names{"0", "./-d/file", "links/file"}));
}

// Creates the empty file name in dir, whose path may be too long to name.
void touch_in(const std::string &dir, const std::string &name)
{
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(d, 0) << dir;
    int fd = openat(d, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name;
    close(fd);
    close(d);
}

TEST_F(GlobTest, PathsAsLongAsTheBufferAreTooLong)
{
    // The buffer holds sizes::path_max - 1 characters and the zero byte.
    const std::size_t max = sizes::path_max, d = root.size();
    ASSERT_LT(d, 30u);
    mkdir((root + "/fits").c_str(), 0755);
    mkdir((root + "/over").c_str(), 0755);
    const std::string fits = harness::deep_dir(root + "/fits", max - 40);
    const std::string over = harness::deep_dir(root + "/over", max - 40);
    touch_in(fits, std::string(max - 1 - fits.size() - 1, 'f'));
    touch_in(over, "short");
    const std::string too_long(max - over.size() - 1, 'o');
    touch_in(over, too_long);
    // Directories to list, of max - 6 and max - 5 characters: one that is
    // missing would be looked for, ignoring case, in its parent.
    mkdir((root + "/room").c_str(), 0755);
    mkdir((root + "/tight").c_str(), 0755);
    const std::string room = harness::deep_dir(root + "/room", max - 6);
    const std::string tight = harness::deep_dir(root + "/tight", max - 5);
    const struct {
        std::string word;
        int code;
        std::size_t names;
    } cases[] = {
        {fits + "/*", 0, 1},
        {over + "/*", E_PATHLEN, 0},
        // the whole word as typed, a wildcard one byte, before any listing
        {root + "/" + std::string(max - 3 - d, 'x') + "*", 0, 0},
        {root + "/" + std::string(max - 2 - d, 'x') + "*", E_PATHLEN, 0},
        {root + "/x" + std::string(max - 3 - d, '*'), 0, 1},  // X.TXT
        {root + "/x" + std::string(max - 2 - d, '*'), E_PATHLEN, 0},
        {root + "/q[ab]" + std::string(max - 7 - d, '?'), 0, 0},
        {root + "/q[ab]" + std::string(max - 6 - d, '?'), E_PATHLEN, 0},
        // room for listing a directory of max - 5 characters, and of max - 4
        {room + "/*", 0, 0},
        {tight + "/*", E_PATHLEN, 0},
    };
    for (const auto &c : cases) {
        found.clear();
        EXPECT_EQ(glob(c.word), c.code) << c.word;
        if (c.code == 0) {
            EXPECT_EQ(found.size(), c.names) << c.word;
        }
    }
    // A name this long cannot be removed by its path.
    int dfd = open(over.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(unlinkat(dfd, too_long.c_str(), 0), 0);
    close(dfd);
}

TEST_F(GlobTest, FailedCallbackStopsTheSearchAndRestoresTheWord)
{
    auto t = wild(root + "/A/*/b*");
    const auto before = t;
    int state = 0;
    fail_after = 1;
    EXPECT_EQ(glob_word(t.data(), record, 1, &state), E_OVERFLOW);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(t, before);

    fail_after = -1;
    found.clear();
    EXPECT_EQ(glob_word(t.data(), record, 1, &state), 0);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(t, before);
}

TEST_F(GlobTest, WordsWithoutWildcardsAreText)
{
    // Never looked up, even when no such file exists.
    EXPECT_EQ(glob(root + "/no/such/file"), 0);
    EXPECT_EQ(found, (names{root + "/no/such/file"}));
}

TEST_F(GlobTest, UnreadableDirectoryContributesNothing)
{
    touch("locked/inside");
    touch("open/inside");
    fs::permissions(root + "/locked", fs::perms::none);
    auto sound = [&] {
        return names_under("*/inside") == names{"open/inside"} && names_under("locked/*").empty();
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(sound());
        return;
    }
    // Root reads any directory: look as an ordinary user, from a child.
    fs::permissions(root, fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec,
                    fs::perm_options::add);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(setuid(65534) == 0 && sound() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
