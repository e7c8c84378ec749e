// The manual page renders with groff's man macros without a single warning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string page = MARKVIEW_TESTS_DIR "/../docs/markview.1";

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct rendered {
    int status = -1;  // exit status, 127 when groff could not be run
    std::string out, err;
};

// Runs groff on the page, stdout and stderr to files of a private directory.
rendered render(const std::string &dev)
{
    char dir[] = "/tmp/manpage_testXXXXXX";
    if (!mkdtemp(dir))
        return {};
    std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0)
            _exit(126);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::string t = "-T" + dev;
        // -P-cbou: plain text, without overstriking or escape sequences
        execlp("groff", "groff", "-man", t.c_str(), "-P-cbou", "-ww", page.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    rendered r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    r.out = slurp(out);
    r.err = slurp(err);
    unlink(out.c_str());
    unlink(err.c_str());
    rmdir(dir);
    return r;
}

TEST(ManPage, RendersWithoutWarnings)
{
    for (const char *dev : {"utf8", "ascii"}) {
        rendered r = render(dev);
        ASSERT_NE(r.status, 127) << "groff is not installed (Debian package groff-base)";
        EXPECT_EQ(r.status, 0) << dev;
        EXPECT_EQ(r.err, "") << dev;
        for (const char *section : {"SYNOPSIS", "OPTIONS", "KEYS", "COMMAND LINE",
                                    "RESPONSE FILES", "ENVIRONMENT", "EXIT STATUS",
                                    "EXAMPLES", "PORTING NOTES"})
            EXPECT_NE(r.out.find(section), std::string::npos) << dev << ": " << section;
    }
}

// Every xargs example, in the manual and the README, runs nothing on an empty
// list (-r) and ends the command's options before the names (--), so that
// neither an empty list nor a name that begins with '-' goes wrong.
TEST(ManPage, XargsExamplesRunNothingOnAnEmptyListAndEndTheOptions)
{
    std::vector<std::string> examples;
    std::istringstream man(slurp(page));
    bool in_example = false;
    for (std::string line; std::getline(man, line);) {
        if (line == ".EX" || line == ".EE")
            in_example = line == ".EX";
        else if (in_example && line.find("xargs") != std::string::npos)
            examples.push_back(line);
    }
    std::istringstream readme(slurp(MARKVIEW_TESTS_DIR "/../README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.rfind("    ", 0) == 0 && line.find("xargs ") != std::string::npos)
            examples.push_back(line);
    EXPECT_GE(examples.size(), 6u);
    for (std::string e : examples) {
        // The manual's \- is a plain -.
        for (std::size_t i; (i = e.find("\\-")) != std::string::npos;)
            e.erase(i, 1);
        std::istringstream words(e.substr(e.find("xargs ")));
        bool r = false, dashes = false;
        for (std::string w; words >> w;) {
            r = r || w == "-r";
            dashes = dashes || w == "--";
        }
        EXPECT_TRUE(r) << e;
        EXPECT_TRUE(dashes) << e;
    }
}

}  // namespace
