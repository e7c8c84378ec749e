// The program under failure: memory that runs out at any allocation, children
// that die or cannot start, temporary directories that cannot be used,
// signals that arrive while a temporary file exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/markview.h"
#include "enc/enc.h"
#include "enc/makeargs.h"
#include "platform/sizes.h"
#include "platform/tty.h"
#include "startup/entry.h"
#include "startup/arxmain.h"
#include "tests/support/harness.h"
#include "tests/support/pty.h"

extern char **environ;

namespace {


// Makes dir the directory of temporary files for this process.
void use_temp_dir(const std::string &dir)
{
    setenv("TMPDIR", dir.c_str(), 1);
    reset_temp_dir();
}

// Waits until the file at path exists; false after ten seconds.
bool wait_for_file(const std::string &path)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(TempFile, NoSignalDuringACommandLeavesIt)
{
    struct row {
        int sig;
        bool ignored;   // the program started with the signal ignored
        bool survives;  // the command runs to its end and capture returns
    };
    const row rows[] = {
        {SIGTERM, false, false}, {SIGHUP, false, false}, {SIGUSR1, false, false},
        {SIGALRM, false, false}, {SIGXCPU, false, false}, {SIGKILL, false, false},
        {SIGPIPE, false, false}, {SIGINT, false, true},   {SIGHUP, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(strsignal(r.sig) + std::string(r.ignored ? ", ignored" : ""));
        harness::temp_dir dir, scratch;
        const std::string started = scratch.path + "/started";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            std::signal(r.sig, r.ignored ? SIG_IGN : SIG_DFL);
            use_temp_dir(dir.path);
            int code = -1;
            char *out = capture(("touch " + started + "; sleep 1; echo done").c_str(), &code);
            // An interrupt ends the command's run, as it ends the program's.
            bool ok = r.sig == SIGINT ? !out && code == E_INTR
                                      : out && code == E_OK && std::strcmp(out, "done") == 0;
            _exit(ok ? 0 : 1);
        }
        setpgid(pid, pid);
        ASSERT_TRUE(wait_for_file(started));
        // The file is open while the command runs, but in no directory.
        EXPECT_EQ(harness::dir_entries(dir.path), std::vector<std::string>{});
        kill(pid, r.sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        kill(-pid, SIGKILL);  // the command, when it outlived us
        if (r.survives)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << status;
        EXPECT_EQ(harness::dir_entries(dir.path), std::vector<std::string>{});
    }
}

TEST(TempFile, TheWholeProgramEndedDuringACommandLeavesNone)
{
    for (int sig : {SIGTERM, SIGUSR1, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        harness::temp_dir dir, scratch;
        const std::string started = scratch.path + "/started";
        const std::string word = "`touch " + started + "; sleep 5`";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setenv("TMPDIR", dir.path.c_str(), 1);
            execl(MARKVIEW_BIN, MARKVIEW_BIN, word.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        ASSERT_TRUE(wait_for_file(started));
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        kill(-pid, SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(harness::dir_entries(dir.path), std::vector<std::string>{});
    }
}

TEST(TempFile, ACommandListingTheTemporaryFolderDoesNotSeeItsOwnFile)
{
    harness::temp_dir dir;
    dir.file("a.jpg", "");
    harness::run_opts o;
    o.args = {"-P", "/bin/true", "`ls`"};
    o.cwd = dir.path;
    o.env = {{"TMPDIR", dir.path}};
    o.input = "\r\r\r";
    auto r = harness::run(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.jpg\n");
    EXPECT_EQ(harness::dir_entries(dir.path), std::vector<std::string>{"a.jpg"});
}

TEST(TempFile, CommandsThatFailOrDieLeaveNone)
{
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    const std::string tmp = dir.path + "/tmp", plain = dir.file("plain", "");
    const std::string dangling = dir.path + "/dangling";
    mkdir(tmp.c_str(), 0700);
    ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
    const std::string prog = MARKVIEW_BIN;
    const std::string no_file = ": cannot create a temporary file: ";
    const struct {
        std::vector<std::string> args;
        std::string temp;  // the directory of temporary files
        int status;
        std::string err, out;
    } cases[] = {
        {{"`echo a b`"}, tmp, 0, "", "a\nb\n"},
        {{"`echo part; kill -KILL $$`", "x"}, tmp, 0, "", "part\nx\n"},
        {{"`exit 3`", "y"}, tmp, 0, "", "y\n"},
        {{"`echo a`"}, plain, 1, prog + ": TMPDIR: " + plain + no_file + "Not a directory\n", ""},
        {{"`echo a`"}, dir.path + "/missing", 1,
         prog + ": TMPDIR: " + dir.path + "/missing" + no_file + "No such file or directory\n", ""},
        {{"`echo a`"}, dangling, 1, prog + ": TMPDIR: " + dangling + no_file + "No such file or directory\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " in " + c.temp);
        harness::run_opts o;
        o.args = c.args;
        o.input = std::string(8, '\r');
        o.env = {{"PATH", viewer.bindir + ":/usr/bin:/bin"}, {"TMPDIR", c.temp}};
        auto r = harness::run(o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        std::remove(viewer.log.c_str());
        EXPECT_EQ(harness::dir_entries(tmp), std::vector<std::string>{});
        std::vector<std::string> left = harness::dir_entries(dir.path);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"bin-vpic.exe", "dangling", "plain", "tmp"}));
    }
}

// Runs the program on args with at most `limit` descriptors (the standard
// handles among them), keys from `keys`, TMPDIR set to tmp, in cwd (empty:
// ours) and with a stack of `stack` bytes (0: ours).
harness::run_result run_with_fds(rlim_t limit, const std::vector<std::string> &args, const std::string &tmp,
                                 const std::string &keys = "", const std::string &cwd = "", rlim_t stack = 0)
{
    harness::temp_dir dir;
    const std::string in = dir.file("in", keys), out = dir.path + "/out", err = dir.path + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT, 0600),
                      open(err.c_str(), O_WRONLY | O_CREAT, 0600)};
        for (int i = 0; i < 3; ++i)
            dup2(fds[i], i);
        close_range(3, ~0U, 0);
        struct rlimit lim{limit, limit};
        setrlimit(RLIMIT_NOFILE, &lim);
        if (stack) {
            struct rlimit st{stack, stack};
            setrlimit(RLIMIT_STACK, &st);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        setenv("TMPDIR", tmp.c_str(), 1);
        // The sanitizer's leak check needs a descriptor of its own at exit.
        const char *asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        std::vector<const char *> argv{MARKVIEW_BIN};
        for (const auto &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(MARKVIEW_BIN, const_cast<char **>(argv.data()));
        _exit(127);
    }
    harness::run_result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = harness::slurp(out);
    r.err = harness::slurp(err);
    return r;
}

TEST(TempFile, TheLastFreeDescriptorIsEnough)
{
    // Handles 0 to 2 and one more: the temporary file takes the fourth and
    // is used there, with no copy made.
    harness::temp_dir tmp;
    auto r = run_with_fds(4, {"-P", "/bin/true", "`echo a.jpg`"}, tmp.path, "\r");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.jpg\n");
    // The review's journal may say it has no descriptor left; nothing else.
    EXPECT_EQ(r.err.find("temporary"), std::string::npos) << r.err;
    EXPECT_EQ(harness::dir_entries(tmp.path), std::vector<std::string>{});
}

TEST(Search, AFolderWithoutADescriptorIsAnErrorNotAnEmptyFolder)
{
    harness::temp_dir dir;
    const std::string wide = dir.path + "/wide";
    for (const char *d : {"", "/a", "/a/b"})
        mkdir((wide + d).c_str(), 0755);
    dir.file("wide/a/b/c.jpg", "");
    const std::string pattern = wide + "/*/*/*.jpg";
    // The command leaves markview no descriptor beyond those it has.
    const std::string no_more = "`prlimit --pid $PPID --nofile=3:3`";
    auto r = run_with_fds(64, {"-P", "/bin/true", no_more, pattern}, dir.path, "\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(MARKVIEW_BIN) + ": " + wide + ": cannot open: " + std::strerror(EMFILE) + "\n");
    EXPECT_EQ(r.out, "");
    // One beside the standard handles is enough however deep the pattern.
    r = run_with_fds(4, {"-P", "/bin/true", pattern}, dir.path, "\r");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, wide + "/a/b/c.jpg\n");
    // A folder that may not be read is passed over, as before.
    if (geteuid() != 0) {
        chmod((wide + "/a/b").c_str(), 0);
        r = run_with_fds(4, {"-P", "/bin/true", pattern}, dir.path, "\r");
        chmod((wide + "/a/b").c_str(), 0755);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, pattern + "\n");
    }
}

TEST(Search, FoldersAsDeepAsAPathHoldsNeedOneDescriptorAndLittleStack)
{
    // a/a/.../a/z.jpg, as long as a path may be, found through ?/?/.../*.jpg
    // with a 1 MiB stack and one descriptor to spare.
    harness::temp_dir dir;
    const std::size_t depth = (sizes::path_max - 8) / 2;
    int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "a", 0755);
        int sub = openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = sub;
    }
    ASSERT_GE(fd, 0);
    close(openat(fd, "z.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    close(fd);
    std::string pattern, want;
    for (std::size_t i = 0; i < depth; ++i) {
        pattern += "?/";
        want += "a/";
    }
    auto r = run_with_fds(4, {"-P", "/bin/true", pattern + "*.jpg"}, dir.path, "\r", dir.path, 1 << 20);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(r.out, want + "z.jpg\n");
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
    EXPECT_EQ(harness::dir_entries(dir.path), std::vector<std::string>{});
    // No handler is left behind.
    struct sigaction now{};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Output, ClosedStandardOutputAtATerminalIsAWriteError)
{
    // Whatever the program opens must not take the place of handle 1, or
    // the list would go to the terminal.
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    std::string path = viewer.bindir + ":/usr/bin:/bin";
    pty_child p = pty_start([&] {
        close(1);
        setenv("PATH", path.c_str(), 1);
        execl(MARKVIEW_BIN, MARKVIEW_BIN, "marked-file", static_cast<char *>(nullptr));
        return 127;
    });
    ASSERT_TRUE(pty_wait_keymode(p));
    pty_send(p, "\r");
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(p.screen.find("write error on stdout: Bad file descriptor"), std::string::npos) << p.screen;
    // The status line names the file, but the list would end it with a newline.
    EXPECT_EQ(p.screen.find("marked-file\r\n"), std::string::npos) << p.screen;
    pty_close(p);
}

// Runs the program with argv0 as its argv[0] and args after it, input on
// its standard input; returns the wait status, and its standard output in
// *out.
int run_named(const char *argv0, const std::vector<std::string> &args, const std::string &input,
              const std::string &path, std::string *out)
{
    harness::temp_dir io;
    std::string in = io.file("in", input), out_path = io.path + "/out";
    pid_t pid = fork();
    if (pid == 0) {
        int fd0 = open(in.c_str(), O_RDONLY);
        int fd1 = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd0 < 0 || fd1 < 0 || dup2(fd0, 0) < 0 || dup2(fd1, 1) < 0)
            _exit(127);
        setenv("PATH", path.c_str(), 1);
        std::vector<char *> argv{const_cast<char *>(argv0)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        alarm(10);
        execv(MARKVIEW_BIN, argv.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    *out = harness::slurp(out_path);
    return status;
}

TEST(Entry, ProgramNameOfAnyFormIsTheFirstWordAndNoFileIsLost)
{
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir};
    const std::string file = dir.file("pic", "");
    const struct {
        const char *argv0;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"", {}, ""},
        {"", {file}, file + "\n"},
        {"\n", {file}, file + "\n"},
        {"\n\n", {}, ""},
        {"a\nb", {file, file}, file + "\n" + file + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.argv0)) + " and " + std::to_string(c.args.size()));
        std::string out;
        int status = run_named(c.argv0, c.args, "\r\r", viewer.bindir, &out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(out, c.out);
    }
}

TEST(Entry, EmptyArgumentVectorGetsAProgramName)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        char *argv[] = {nullptr};
        _exit(arxmain(0, argv, environ));
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The blocks the expander keeps for good: its module arrays.
long module_blocks()
{
    return (tkbuf.g.data != nullptr) + (nlist.data != nullptr) + (cpool.data != nullptr) + (nout.data != nullptr);
}

// Frees the module arrays, as before the first expansion.
void fresh_arrays()
{
    enc_free(tkbuf.g.data);
    tkbuf = token_buffer{};
    enc_free(nlist.data);
    nlist = growable{};
    enc_free(cpool.data);
    cpool = growable{};
    enc_free(nout.data);
    nout = growable{};
}

std::string line_text;
std::size_t line_pos;
int line_source() { return line_pos < line_text.size() ? static_cast<unsigned char>(line_text[line_pos++]) : -1; }

// The words makeargs gives for line, or {"(null)", message}.
std::vector<std::string> expand(const std::string &line, int nomatch_flag)
{
    line_text = line;
    line_pos = 0;
    const char *msg = "unset";
    char **v = makeargs(line_source, &msg, nomatch_flag);
    if (!v)
        return {"(null)", msg ? msg : "(null)"};
    std::vector<std::string> words;
    for (; *v; ++v)
        words.push_back(*v);
    EXPECT_EQ(msg, nullptr);
    return words;
}

TEST(Expander, EveryFailedAllocationFailsTheLineAndLeavesNothing)
{
    harness::temp_dir dir, tmp;
    for (const char *f : {"a.gif", "B.GIF", "c.txt", "sub/x/z", "sub/y/z"}) {
        std::string path = dir.path;
        for (const char *p = f; const char *slash = std::strchr(p, '/'); p = slash + 1) {
            path += "/" + std::string(p, slash);
            mkdir(path.c_str(), 0755);
        }
        dir.file(f, "");
    }
    use_temp_dir(tmp.path);
    setenv("HOME", dir.path.c_str(), 1);
    setenv("FAULT_WORDS", "two words", 1);
    const std::string d = dir.path;
    struct row {
        std::string line;
        int nomatch_flag;
    };
    const row rows[] = {
        {"prog plain \"dq $FAULT_WORDS\" 'sq' e\\ sc", 1},
        {"prog ${FAULT_WORDS}x `echo cmd out` \"`printf 'l1\\nl2'`\"", 1},
        {"prog {a,b{c,d}}e x{}y ~/h", 1},
        {"prog " + d + "/[a-c]*.gif " + d + "/*.GIF " + d + "/sub/*/z " + d + "/*.none", 1},
        {"prog " + d + "/*.none", 0},
        // Past the first block of the token buffer, the list and the pool.
        {"prog {a,b}{c,d}{e,f}{g,h}{i,j}{k,l}-some-longer-text", 1},
    };
    const std::vector<std::string> fds = harness::open_fds();
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        fresh_arrays();
        long before = enc_alloc_calls();
        const std::vector<std::string> want = expand(r.line, r.nomatch_flag);
        const long needed = enc_alloc_calls() - before;
        if (r.nomatch_flag)
            ASSERT_EQ(want.at(0), "prog") << want.at(1);
        else
            ASSERT_EQ(want, (std::vector<std::string>{"(null)", "no match"}));
        for (long n = 1; n <= needed; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            fresh_arrays();
            enc_fail_at(n);
            std::vector<std::string> got = expand(r.line, r.nomatch_flag);
            enc_fail_at(0);
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], "(null)");
            EXPECT_EQ(got[1], "memory exhausted");
            EXPECT_EQ(enc_live_blocks(), module_blocks());
            EXPECT_EQ(harness::open_fds(), fds);
            EXPECT_EQ(harness::dir_entries(tmp.path), std::vector<std::string>{});
            // The next call, with what the failed one left, works.
            EXPECT_EQ(expand(r.line, r.nomatch_flag), want);
        }
    }
    fresh_arrays();
    unsetenv("FAULT_WORDS");
}

TEST(Expander, EveryWayThroughEndsWithTheDescriptorsItFound)
{
    harness::temp_dir dir, tmp;
    dir.file("a.gif", "");
    const std::string d = dir.path, plain = dir.file("plain", "");
    const std::string big = sizes::dos_limits ? "buffer overflow" : "";
    struct row {
        std::string line;
        int nomatch_flag;
        std::string msg;    // empty: the line expands
        std::string temp;   // the directory of temporary files, when not tmp
    };
    const row rows[] = {
        {"p a " + d + "/*.gif", 1, "", ""},
        {"p `echo a b` \"`printf 'l1\\nl2'`\"", 1, "", ""},
        {"p `exit 3` `cat /dev/null`", 1, "", ""},
        {"p `echo part; kill -KILL $$`", 1, "", ""},
        {"p `echo out; exec 3>&- 4<&-`", 1, "", ""},
        {"p `printf %0100000d 0`", 1, big, ""},
        {"p `echo a`", 1, "TMPDIR: " + d + "/missing: cannot create a temporary file: No such file or directory",
         d + "/missing"},
        {"p `echo a`", 1, "TMPDIR: " + plain + ": cannot create a temporary file: Not a directory", plain},
        {"p a\\", 1, "bad \\", ""},
        {"p `echo a` 'a", 1, "missing '", ""},
        {"p \"a", 1, "missing \"", ""},
        {"p `a", 1, "missing `", ""},
        {"p ${a", 1, "missing }", ""},
        {"p [" + std::string(70, 'a') + "]", 1, "too big [..]", ""},
        {"p " + d + "/" + std::string(sizes::path_max, 'x') + "*", 1, "too long path", ""},
        {"p " + d + "/*.none", 0, "no match", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line.substr(0, 60) + " in " + (r.temp.empty() ? "tmp" : r.temp));
        use_temp_dir(r.temp.empty() ? tmp.path : r.temp);
        const std::vector<std::string> fds = harness::open_fds();
        std::vector<std::string> got = expand(r.line, r.nomatch_flag);
        if (r.msg.empty())
            EXPECT_EQ(got.at(0), "p");
        else
            EXPECT_EQ(got, (std::vector<std::string>{"(null)", r.msg}));
        EXPECT_EQ(harness::open_fds(), fds);
        EXPECT_EQ(harness::dir_entries(tmp.path), std::vector<std::string>{});
    }
}

// A response-file allocator whose nth call fails (0: none).
long resp_calls, resp_fail_at;
void *failing_resp(void *block, std::size_t bytes)
{
    if (++resp_calls == resp_fail_at)
        return nullptr;
    return std::realloc(block, bytes);
}

// Bytes of the heap in use.
std::size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(ResponseFile, EveryRefusalLeavesNothingOpenOrAllocated)
{
    harness::temp_dir dir;
    // A list past several growths of its block.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "name" + std::to_string(i) + "\n";
    const std::string list = dir.file("list", text), missing = dir.path + "/missing";
    struct row {
        std::string path;
        long fail_at;     // the allocation that fails, 0 for none
        std::string msg;  // with the path: the path
        const char *detail;
    };
    const std::string no_file = std::string("cannot open: ") + std::strerror(ENOENT);
    const std::string is_dir = std::string("cannot read: ") + std::strerror(EISDIR);
    const std::string too_long =
        "line 2: too long for a name (more than " + std::to_string(sizes::path_max - 1) + " bytes)";
    const std::string long_word = dir.file("long", "a\n" + std::string(sizes::path_max, 'w') + "\n");
    std::vector<row> rows = {
        {missing, 0, missing, no_file.c_str()},
        {"", 0, "", no_file.c_str()},
        {dir.path, 0, dir.path, is_dir.c_str()},
        {long_word, 0, long_word, too_long.c_str()},
    };
    if (sizes::dos_limits) {
        std::string lines;  // words a path long, more than a block holds
        while (lines.size() < sizes::block_max)
            lines += std::string(sizes::path_max - 1, 'x') + "\n";
        const std::string big = dir.file("big", lines);
        std::string words;
        for (std::size_t i = 0; i < sizes::block_max / sizes::ptr_bytes; ++i)
            words += "a ";
        const std::string many = dir.file("many", words);
        rows.push_back({big, 0, big, "too big"});
        rows.push_back({many, 0, many, "too big"});
    }
    auto *const saved = resp_realloc;
    resp_realloc = failing_resp;
    resp_calls = 0;
    resp_fail_at = 0;
    const char *msg, *detail;
    char **v = load_respfile("prog", list.c_str(), &msg, &detail);
    ASSERT_NE(v, nullptr);
    std::free(v[0]);
    std::free(v);
    const long needed = resp_calls;
    EXPECT_GE(needed, 3) << "the text block grows and the vector is allocated";
    for (long n = 1; n <= needed; ++n)
        rows.push_back({list, n, "memory exhausted", nullptr});

    for (const row &r : rows) {
        SCOPED_TRACE(r.path + " with allocation " + std::to_string(r.fail_at) + " failing");
        const std::vector<std::string> fds = harness::open_fds();
        resp_calls = 0;
        resp_fail_at = r.fail_at;
        std::size_t heap = heap_in_use();
        v = load_respfile("prog", r.path.c_str(), &msg, &detail);
        std::size_t heap_after = heap_in_use();
        EXPECT_EQ(v, nullptr);
        // Every block the reader takes is 4 KB or more (the vector of this
        // list too); malloc may keep a small chunk of its own in a cache.
        EXPECT_LT(heap_after, heap + 4096);
        EXPECT_EQ(harness::open_fds(), fds);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg, r.msg);
        EXPECT_STREQ(detail, r.detail);
    }
    resp_realloc = saved;
}

// A list allocator whose nth call fails (0: none).
long list_calls, list_fail_at;
void *failing_realloc(void *block, std::size_t bytes)
{
    if (++list_calls == list_fail_at)
        return nullptr;
    return std::realloc(block, bytes);
}

// Empties the file list and frees its block.
void clear_list()
{
    std::free(fl);
    fl = nullptr;
    fused = fsize = 0;
}

TEST(List, FailedGrowthAddsNothingAndKeepsTheList)
{
    // 2,000 names take the block through several growths.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back("n" + std::to_string(i));
    auto *const saved = list_realloc;
    list_realloc = failing_realloc;
    auto fill = [&] {
        std::size_t added = 0;
        while (added < names.size() && install(names[added].c_str(), int(added % 2)))
            ++added;
        return added;
    };
    clear_list();
    list_calls = 0;
    list_fail_at = 0;
    ASSERT_EQ(fill(), names.size());
    const long needed = list_calls;
    EXPECT_EQ(needed, sizes::dos_limits ? 8 : 4);
    for (long n = 1; n <= needed; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        clear_list();
        list_calls = 0;
        list_fail_at = n;
        std::size_t added = fill();
        ASSERT_LT(added, names.size());
        EXPECT_EQ(fused, added);
        EXPECT_EQ(fsize, fused);
        for (std::size_t i = 0; i < fused; ++i) {
            ASSERT_EQ(fl[i].name, names[i]);
            ASSERT_EQ(std::size_t(fl[i].mark), i % 2);
        }
        // The next name goes in once memory is there again.
        list_fail_at = 0;
        ASSERT_NE(install("next", 1), nullptr);
        EXPECT_EQ(fused, added + 1);
        EXPECT_STREQ(fl[added].name, "next");
    }
    list_realloc = saved;
    clear_list();
}

TEST(Viewer, CrashAtTheTerminalLeavesTheReviewAndTheTerminalSound)
{
    // Each viewer leaves the terminal raw and without echo, and dies of a
    // fault.
    harness::temp_dir dir;
    harness::fake_viewer viewer{dir, "vpic.exe", "stty raw -echo; echo \"VIEW $3\"; kill -SEGV $$"};
    std::string out = dir.path + "/out", path = viewer.bindir + ":/usr/bin:/bin";
    pty_child p = pty_start([&] {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, 1) != 1)
            return 127;
        setenv("PATH", path.c_str(), 1);
        // Every file drawn in turn, the last key typed ahead included.
        execl(MARKVIEW_BIN, MARKVIEW_BIN, "--ahead=0", "a", "b", "c", static_cast<char *>(nullptr));
        return 127;
    });
    termios before = p.found;
    std::size_t at = pty_wait_text(p, "VIEW a");
    ASSERT_NE(at, std::string::npos) << p.screen;
    pty_send(p, "\r");
    at = pty_wait_text(p, "VIEW b", at);
    ASSERT_NE(at, std::string::npos) << p.screen;
    pty_send(p, " \r");
    int status = pty_wait_exit(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(harness::slurp(out), "a\nc\n");
    EXPECT_EQ(viewer.calls().size(), 3u);
    EXPECT_TRUE(same_settings(pty_settings(p), before));
    pty_close(p);
}

}  // namespace
