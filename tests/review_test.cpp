#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "app/markview.h"
#include "tests/support/harness.h"

using namespace std::string_literals;

namespace {

// Makes fd the descriptor `to`.
void move_to(int fd, int to)
{
    if (fd != to) {
        dup2(fd, to);
        close(fd);
    }
}

// Puts keys on handle 0 (a pipe, so they arrive as they are) and handle 2
// into a file for as long as it lives. Either handle may have been closed.
struct scripted {
    int saved_in = dup(0), saved_err = dup(2);
    scripted(const std::string &keys, const std::string &err_file)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        EXPECT_EQ(write(p[1], keys.data(), keys.size()), ssize_t(keys.size()));
        close(p[1]);
        move_to(p[0], 0);
        std::fflush(stderr);
        move_to(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }
    ~scripted()
    {
        std::fflush(stderr);
        for (auto [saved, fd] : {std::pair{saved_in, 0}, std::pair{saved_err, 2}}) {
            if (saved < 0)
                close(fd);
            else
                move_to(saved, fd);
        }
    }
};

const std::string help = harness::help_text;

struct Review : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    void SetUp() override
    {
        vpic = viewer.path.c_str();
        // The shell of '!' leaves its mark in the viewer's record.
        setenv("SHELL", dir.file("shell", "#!/bin/sh\necho '!' >> '" + viewer.log + "'\n", 0755).c_str(), 1);
    }
    void TearDown() override { vpic = "vpic.exe"; }

    // Which files the viewer showed, in order ("!" for the shell).
    std::string shown()
    {
        std::string s;
        for (const auto &call : viewer.calls()) {
            if (call == "!")
                s += '!';
            else if (call.rfind("/a /r ", 0) == 0)
                s += call.substr(6);
            else
                s += "[" + call + "]";
        }
        return s;
    }
};

TEST_F(Review, KeyTable)
{
    struct row {
        std::string keys;
        std::string shown;  // the files shown, in order
        std::string marks;  // of a, b, c afterwards
        int ret;
        std::string err;
    };
    const row rows[] = {
        {"\r \r", "abc", "101", 0, ""},
        {"\nnn", "abc", "100", 0, ""},
        {"nn\r", "abc", "001", 0, ""},
        // 'p' on the first file does nothing, not even a new showing.
        {"p\rp \033", "abab", "000", 0, ""},
        {"\r\rp \033", "abcbc", "100", 0, ""},
        {"\r\033", "ab", "100", 0, ""},
        // q ends it as ESC does; the key after it is never read.
        {"\rq\r", "ab", "100", 0, ""},
        {"\r\003", "ab", "100", -1, ""},
        // Keys from a pipe are no person at the terminal: '!' runs no shell.
        {"\x0c!\033", "aaa", "000", 0, "markview: no terminal for !\n"},
        {"?h\033", "a", "000", 0, help + help},
        {"\a\r\a\033", "ab", "100", 0, "a 0/3\nb 1/3\n"},
        // Keys not in the table are ignored, upper case included: the
        // letters that are the scan codes of the arrows and the page keys too.
        {"NPHKMGOIQZ\x01\x7f\xff\033", "a", "000", 0, ""},
        // The arrows, Home, End, PgDn and PgUp as extended keys: 0 and the
        // scan code. The marks stay; Home and End show their file even when
        // it is the current one; the page keys stop at either end.
        {"\0M\0P\0M"s, "abc", "000", 0, ""},
        {"\0O\0K\0H\0H\r\033"s, "acbab", "100", 0, ""},
        {"\r\0G\0G\0O\0O\033"s, "abaacc", "100", 0, ""},
        {"\0Q\0Q\0I\0I\r\0I\033"s, "acaba", "100", 0, ""},
        // Any other extended key is its scan code, as on the PC: F5 is '?'.
        {"\0?\033"s, "a", "000", 0, help},
        {"\0R\0S\0;\033"s, "a", "000", 0, ""},
        // Ctrl-Z from a pipe stops nothing.
        {"\x1a\r\033"s, "ab", "100", 0, ""},
        // The end of the keys ends the review as ESC does.
        {"\r", "ab", "100", 0, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.keys));
        std::remove(viewer.log.c_str());
        char a[] = "a", b[] = "b", c[] = "c";
        flist list[] = {{a, 0}, {b, 0}, {c, 0}};
        int ret;
        {
            scripted keys(r.keys, dir.path + "/err");
            ret = nain(list, 3);
        }
        EXPECT_EQ(ret, r.ret);
        EXPECT_EQ(shown(), r.shown);
        std::string marks;
        for (const auto &e : list)
            marks += char('0' + e.mark);
        EXPECT_EQ(marks, r.marks);
        EXPECT_EQ(harness::slurp(dir.path + "/err"), r.err);
    }
}

TEST_F(Review, PageKeysMoveTenFilesAndStopAtTheEnds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i)
        names.push_back(std::string(1, char('A' + i)));
    std::vector<flist> list;
    for (auto &n : names)
        list.push_back({n.c_str(), 0});
    int ret;
    {
        scripted keys("\0Q\0Q\0Q\0Q\0I\0I\0I\0I\033"s, dir.path + "/err");
        ret = nain(list.data(), list.size());
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(shown(), "AKUYOEA");
}

TEST_F(Review, EmptyListShowsNothing)
{
    scripted keys("\r", dir.path + "/err");
    EXPECT_EQ(nain(nullptr, 0), 0);
    EXPECT_EQ(shown(), "");
}

TEST_F(Review, ViewerThatCannotStartLeavesTheLoopWaiting)
{
    vpic = "no-such-viewer-here";
    int ret;
    char a[] = "dir/a.gif";
    flist list[] = {{a, 0}};
    {
        scripted keys("\x0c\r", dir.path + "/err");
        ret = nain(list, 1);
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(list[0].mark, 1);
    EXPECT_EQ(harness::slurp(dir.path + "/err"),
              "markview: no-such-viewer-here: No such file or directory\n"
              "markview: no-such-viewer-here: No such file or directory\n");
}

}  // namespace
