// A photo library's sizes: tens of thousands of names through every way into
// the program, a folder of 200,000 names, response files from pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "enc/makeargs.h"
#include "platform/sizes.h"
#include "startup/entry.h"
#include "tests/support/harness.h"

namespace {

using lines = std::vector<std::string>;

// Creates n empty files named prefix, a number of `digits` digits and
// suffix in dir; returns their names in ascending order.
lines make_files(const std::string &dir, const std::string &prefix, std::size_t n, const std::string &suffix)
{
    lines names;
    char num[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(num, sizeof num, "%06zu", i);
        names.push_back(prefix + num + suffix);
        int fd = open((dir + "/" + names.back()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            ADD_FAILURE() << "cannot create " << names.back();
        close(fd);
    }
    return names;
}

std::string joined(const lines &names, char sep)
{
    std::string s;
    for (const std::string &n : names)
        s += n + sep;
    return s;
}

// 20,000 names, each shown by a viewer that does nothing and marked, come
// out in the order they went in.
struct TwentyThousand : ::testing::Test {
    static constexpr std::size_t count = 20000;
    harness::temp_dir dir;
    lines names;

    harness::temp_dir bin;

    TwentyThousand()
    {
        names = make_files(dir.path, "photo-", count, ".JPG");
        make_files(dir.path, "note-", 50, ".txt");
        // A viewer that costs nothing but its start, and little there.
        if (symlink(MARKVIEW_NULL_VIEWER, (bin.path + "/vpic.exe").c_str()) != 0)
            ADD_FAILURE() << "no viewer";
    }

    // Runs the program in dir with args, every file marked.
    harness::run_result run(const std::vector<std::string> &args)
    {
        harness::run_opts o;
        o.args = args;
        o.env = {{"PATH", bin.path + ":/usr/bin:/bin"}};
        o.cwd = dir.path;
        o.input = std::string(count, '\r');
        o.timeout_s = 110;
        return harness::run(o);
    }

    void expect_all(const harness::run_result &r, const lines &want)
    {
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.substr(0, 200), "");
        EXPECT_TRUE(r.out == joined(want, '\n')) << "got " << r.out.size() << " bytes";
    }
};

TEST_F(TwentyThousand, ThroughAPattern)
{
    if (sizes::dos_limits) {
        // The 16-bit result list holds 16,351 names.
        auto r = run({"*.jpg"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(MARKVIEW_BIN) + ": buffer overflow\n");
        return;
    }
    expect_all(run({"*.jpg"}), names);
}

TEST_F(TwentyThousand, AsTheShellExpandedThem)
{
    // Out of order, as no sort would leave them.
    lines given(names.rbegin(), names.rend());
    if (sizes::dos_limits) {
        auto r = run(given);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": too long\n"), std::string::npos);
        return;
    }
    expect_all(run(given), given);
}

TEST_F(TwentyThousand, InAResponseFile)
{
    lines given(names.rbegin(), names.rend());
    dir.file("list", joined(given, '\n'));
    auto r = run({"-+-+-list"});
    if (sizes::dos_limits) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(MARKVIEW_BIN) + ": list: too big\n");
        return;
    }
    expect_all(r, given);
}

TEST_F(TwentyThousand, AsCommandOutput)
{
    lines given(names.rbegin(), names.rend());
    dir.file("list", joined(given, '\n'));
    auto r = run({"`cat list`"});
    if (sizes::dos_limits) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(MARKVIEW_BIN) + ": buffer overflow\n");
        return;
    }
    expect_all(r, given);
}

TEST(Scale, APatternOverTwoHundredThousandNames)
{
    harness::temp_dir dir;
    const lines names = make_files(dir.path, "IMG_", 200000, ".jpg");
    make_files(dir.path, "clip", 1000, ".mov");
    const std::string line = "p " + dir.path + "/*.JPG";
    std::size_t pos = 0;
    static const std::string *text;
    static std::size_t *at;
    text = &line;
    at = &pos;
    const char *msg = "unset";
    char **v = makeargs([] { return *at < text->size() ? static_cast<unsigned char>((*text)[(*at)++]) : -1; }, &msg, 0);
    if (sizes::dos_limits) {
        EXPECT_EQ(v, nullptr);
        EXPECT_STREQ(msg, "buffer overflow");
        return;
    }
    ASSERT_NE(v, nullptr) << msg;
    EXPECT_STREQ(v[0], "p");
    std::size_t n = 0;
    bool in_order = true;
    for (; v[n + 1]; ++n)
        in_order = in_order && n < names.size() && v[n + 1] == dir.path + "/" + names[n];
    EXPECT_EQ(n, names.size());
    EXPECT_TRUE(in_order);
}

}  // namespace
