#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/entry.h"
#include "tests/support/harness.h"

using namespace std::string_literals;

namespace {

std::vector<std::string> words_of(char **v)
{
    std::vector<std::string> w;
    for (; *v; ++v)
        w.push_back(*v);
    return w;
}

TEST(ResponseFile, WordsAreSplitAtBlanksTabsAndNewlinesOnly)
{
    using words = std::vector<std::string>;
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

TEST(ResponseFile, ProgramNameIsOneWordWhateverItHolds)
{
    harness::temp_dir dir;
    std::string path = dir.file("list", "a");
    EXPECT_EQ(words_of(read_respfile("/opt/my tools/mv", path.c_str())),
              (std::vector<std::string>{"/opt/my tools/mv", "a"}));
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
