// What the review goes over, through the program: a folder stands for its
// files (-R: and those of its sub-folders), and with --pairs a camera's RAW
// file and the picture of the same shot are one entry.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"

namespace {

using lines = std::vector<std::string>;

const std::string prog = MARKVIEW_BIN;

struct FileList : ::testing::Test {
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};

    // Runs markview in dir over args with keys from a pipe (by default,
    // Enter on every file).
    harness::run_result run(const lines &args, const std::string &keys = std::string(32, '\r'))
    {
        return harness::run_viewing(viewer, dir.path, args, keys);
    }

    void make_dir(const std::string &name) const { ASSERT_EQ(mkdir((dir.path + "/" + name).c_str(), 0755), 0) << name; }
};

std::string joined(const lines &names)
{
    std::string s;
    for (const auto &n : names)
        s += n + "\n";
    return s;
}

TEST_F(FileList, AFolderStandsForItsFiles)
{
    for (const char *d : {"ph", "ph/sub", "ph/sub/z", "ph/sub2", "ph/.cache", "ph/-dash", "ph/empty"})
        make_dir(d);
    for (const char *f : {"ph/b.jpg", "ph/A.jpg", "ph/a.jpg", "ph/\xc3\xa9t\xc3\xa9.jpg", "ph/.hidden.jpg",
                          "ph/sub/c.jpg", "ph/sub/z/d.jpg", "ph/sub2/e.jpg", "ph/.cache/f.jpg", "ph/-dash/g.jpg",
                          "top.jpg"})
        dir.file(f, "");
    // A link to a folder is followed only where it is named (here, one back
    // up the tree); one to a file is a file.
    ASSERT_EQ(symlink("..", (dir.path + "/ph/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("b.jpg", (dir.path + "/ph/link.jpg").c_str()), 0);
    dir.file("list", "ph/sub\ntop.jpg\n");
    const lines ph = {"ph/A.jpg", "ph/a.jpg", "ph/b.jpg", "ph/link.jpg", "ph/\xc3\xa9t\xc3\xa9.jpg"};
    const lines below = {"ph/-dash/g.jpg", "ph/sub/c.jpg", "ph/sub/z/d.jpg", "ph/sub2/e.jpg"};
    auto with = [](lines a, const lines &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        lines args;
        lines files;  // reviewed, in order
    } rows[] = {
        // Sorted by their bytes, dot files and sub-folders left out.
        {{"ph"}, ph},
        {{"ph/"}, ph},
        {{"./ph"}, {"./ph/A.jpg", "./ph/a.jpg", "./ph/b.jpg", "./ph/link.jpg", "./ph/\xc3\xa9t\xc3\xa9.jpg"}},
        {{"top.jpg", "ph/sub", "top.jpg"}, {"top.jpg", "ph/sub/c.jpg", "top.jpg"}},
        {{"ph/empty", "top.jpg"}, {"top.jpg"}},
        // Each folder's files, then its sub-folders, sorted, each in turn.
        {{"-R", "ph"}, with(ph, below)},
        {{"--recursive", "ph/sub"}, {"ph/sub/c.jpg", "ph/sub/z/d.jpg"}},
        {{"ph/sub", "-R"}, {"ph/sub/c.jpg", "ph/sub/z/d.jpg"}},
        {{"ph/sub/up/sub"}, {"ph/sub/up/sub/c.jpg"}},
        // A folder that the wildcard or a list names is a folder too.
        {{"p?/s*"}, {"ph/sub/c.jpg", "ph/sub2/e.jpg"}},
        {{"ph/sub/u*"}, {"ph/sub/up/A.jpg", "ph/sub/up/a.jpg", "ph/sub/up/b.jpg", "ph/sub/up/link.jpg",
                         "ph/sub/up/\xc3\xa9t\xc3\xa9.jpg"}},
        {{"--files-from=list"}, {"ph/sub/c.jpg", "top.jpg"}},
        // A name after -- that begins with '-' is still a path.
        {{"--", "-R"}, {"./-R"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        auto res = run(r.args);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(viewer.shown(), r.files);
        EXPECT_EQ(res.out, joined(r.files));
    }

    // The list's own file, written into the folder, is not reviewed.
    harness::run_opts o;
    o.args = {"ph/sub"};
    o.cwd = dir.path;
    o.input = "\r\r\r";
    o.stdout_path = dir.path + "/ph/sub/picked.txt";
    o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}};
    EXPECT_EQ(harness::run(o).status, 0);
    EXPECT_EQ(harness::slurp(o.stdout_path), "ph/sub/c.jpg\n");
}

TEST_F(FileList, AFolderThatCannotBeReadStopsTheRun)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    make_dir("ph");
    make_dir("ph/locked");
    dir.file("ph/a.jpg", "");
    ASSERT_EQ(chmod((dir.path + "/ph/locked").c_str(), 0), 0);
    for (const lines &args : {lines{"ph/locked"}, lines{"-R", "ph"}}) {
        auto res = run(args);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, prog + ": ph/locked: cannot open: Permission denied\n");
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(viewer.shown(), lines{});
    }
    chmod((dir.path + "/ph/locked").c_str(), 0755);
}

TEST_F(FileList, PairsAreOneEntry)
{
    make_dir("d");
    make_dir("e");
    for (const char *f : {"d/b.jpg", "d/b.nef", "d/c.jpg"})
        dir.file(f, "");
    const struct {
        lines args;
        std::string keys;
        lines shown;
        std::string out, err;
    } rows[] = {
        // Drawn once, as the picture; listed both, where the first stood.
        {{"--pairs", "IMG_1.CR2", "x.jpg", "IMG_1.JPG"}, "\r\r", {"IMG_1.JPG", "x.jpg"}, "IMG_1.CR2\nIMG_1.JPG\nx.jpg\n", ""},
        {{"--pairs", "IMG_1.JPG", "x.jpg", "IMG_1.CR2"}, "\r\r", {"IMG_1.JPG", "x.jpg"}, "IMG_1.JPG\nIMG_1.CR2\nx.jpg\n", ""},
        // Positions and counts are of entries; a mark and an unmark are of both.
        {{"--pairs", "a.nef", "a.jpg", "b.jpg"}, "\a\r\a \a", {"a.jpg", "b.jpg"}, "a.nef\na.jpg\n", "a.jpg 0/2\nb.jpg 1/2\n"},
        {{"--pairs", "a.nef", "a.jpg", "b.jpg"}, "\rp n", {"a.jpg", "b.jpg", "a.jpg", "b.jpg"}, "", ""},
        // Every RAW and picture extension, in any case.
        {{"--pairs", "1.dng", "1.jpeg", "2.CR2", "2.heic", "3.Cr3", "3.heif", "4.NEF", "4.hif", "5.nrw", "5.JPG"},
         "\r\r\r\r\r", {"1.jpeg", "2.heic", "3.heif", "4.hif", "5.JPG"},
         "1.dng\n1.jpeg\n2.CR2\n2.heic\n3.Cr3\n3.heif\n4.NEF\n4.hif\n5.nrw\n5.JPG\n", ""},
        {{"--pairs", "a.arw", "a.jpg", "b.srf", "b.jpg", "c.sr2", "c.jpg", "d.raf", "d.jpg", "e.orf", "e.jpg",
          "f.rw2", "f.jpg", "g.pef", "g.jpg", "h.srw", "h.jpg", "i.x3f", "i.jpg", "j.3fr", "j.jpg", "k.iiq",
          "k.jpg", "l.rwl", "l.jpg"},
         " \r           ", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg", "k.jpg", "l.jpg"},
         "b.srf\nb.jpg\n", ""},
        // Not one shot: another folder, another stem (case counts), two
        // RAWs or two pictures, a kind that is neither, a dot file, a
        // second picture or RAW of a shot already paired.
        {{"--pairs", "d/a.jpg", "e/a.nef"}, "\r\r", {"d/a.jpg", "e/a.nef"}, "d/a.jpg\ne/a.nef\n", ""},
        {{"--pairs", "a.jpg", "A.nef"}, "\r\r", {"a.jpg", "A.nef"}, "a.jpg\nA.nef\n", ""},
        {{"--pairs", "a.nef", "a.cr2", "b.jpg", "b.heic"}, "\r\r\r\r", {"a.nef", "a.cr2", "b.jpg", "b.heic"},
         "a.nef\na.cr2\nb.jpg\nb.heic\n", ""},
        {{"--pairs", "a.png", "a.nef", "a.tif", "b.jpg.nef", "b.jpg", "e/.jpg", "e/.nef"}, std::string(7, '\r'),
         {"a.png", "a.nef", "a.tif", "b.jpg.nef", "b.jpg", "e/.jpg", "e/.nef"},
         "a.png\na.nef\na.tif\nb.jpg.nef\nb.jpg\ne/.jpg\ne/.nef\n", ""},
        {{"--pairs", "a.jpg", "a.heic", "a.nef", "a.dng"}, "\r\r\r", {"a.jpg", "a.heic", "a.dng"},
         "a.jpg\na.nef\na.heic\na.dng\n", ""},
        // Names that begin with '-', and a folder's files, pair as well.
        {{"--pairs", "--", "-a.nef", "-a.jpg"}, "\r", {"./-a.jpg"}, "./-a.nef\n./-a.jpg\n", ""},
        {{"--pairs", "d"}, "\r\r", {"d/b.jpg", "d/c.jpg"}, "d/b.jpg\nd/b.nef\nd/c.jpg\n", ""},
        // Without --pairs, each name is an entry of its own.
        {{"a.nef", "a.jpg"}, "\r\a\r", {"a.nef", "a.jpg"}, "a.nef\na.jpg\n", "a.jpg 1/2\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args) + " " + ::testing::PrintToString(r.keys));
        auto res = run(r.args, r.keys);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, r.err);
        EXPECT_EQ(viewer.shown(), r.shown);
        EXPECT_EQ(res.out, r.out);
    }
}

}  // namespace
