// The expander over arbitrary lines of bytes 1 to 255, in a small directory
// tree of its own, with back-quoted commands answered by a stand-in that runs
// nothing. Each stage's output is checked for what the next stage relies on,
// the driver's answer is compared with the stages run one by one, and every
// line must end in a vector or one of the messages, leaving no block, file or
// descriptor behind.
//
// The first byte 0 of an input asks for nomatch_flag 0, and a byte 1 first
// (after it) for the Shift-JIS character rule instead of UTF-8; other 0 bytes
// are dropped. Directory listings outside the tree are refused, and so is any
// listing past a budget per line, so that a line cannot walk the machine.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "enc/enc.h"
#include "platform/charset.h"
#include "tests/fuzz/fuzz.h"

extern "C" DIR *__real_opendir(const char *path);

namespace {

std::string root;     // the tree, and the current directory
std::string tmp_dir;  // the temporary files' directory
int listings;         // listings of the current line
bool confined;        // a line is being expanded (libFuzzer lists too)

constexpr int listing_budget = 400;
constexpr std::size_t max_line = 300;

}  // namespace

extern "C" DIR *__wrap_opendir(const char *path)
{
    char real[PATH_MAX];
    if (!confined)
        return __real_opendir(path);
    if (++listings > listing_budget || !realpath(path, real) ||
        (std::strcmp(real, root.c_str()) != 0 && std::strncmp(real, (root + "/").c_str(), root.size() + 1) != 0)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_opendir(path);
}

namespace {

std::string line;
std::size_t line_pos;

int line_source()
{
    if (line_pos >= line.size()) {
        line_pos = line.size() + 1;
        return -1;
    }
    return static_cast<unsigned char>(line[line_pos++]);
}

// Runs no command: a command beginning with '!' cannot be started; any
// other writes its text and a newline, once, or 40 times when it begins with
// '+', or more than one block holds when it begins with "++".
int fake_command(const char *cmd, int out_fd)
{
    if (cmd[0] == '!')
        return -1;
    std::string line = std::string(cmd) + "\n", out;
    std::size_t times = cmd[0] != '+' ? 1 : cmd[1] != '+' ? 40 : 65536 / line.size() + 1;
    for (; times > 0; --times)
        out += line;
    return write(out_fd, out.data(), out.size()) == ssize_t(out.size()) ? 0 : -1;
}

void make_file(const std::string &name)
{
    int fd = open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    close(fd);
}

void make_dir(const std::string &name) { FUZZ_CHECK(mkdir((root + "/" + name).c_str(), 0755) == 0); }

int lowest_free_fd()
{
    int fd = open("/dev/null", O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    return fd;
}

bool dir_empty(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    bool empty = true;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            empty = false;
    closedir(d);
    return empty;
}

// The blocks the expander keeps for good: its module arrays.
long module_blocks()
{
    return (tkbuf.g.data != nullptr) + (nlist.data != nullptr) + (cpool.data != nullptr) + (nout.data != nullptr);
}

bool has_marker(const token *s, std::initializer_list<token> which)
{
    for (; *s; ++s)
        for (token m : which)
            if (*s == m)
                return true;
    return false;
}

// The lexer's output: regions closed and holding characters only, T_ESC
// followed by a character, no marker of the later stages.
void check_lexed(const token *s)
{
    bool in_dq = false;
    for (const token *p = s; *p; ++p) {
        token t = *p;
        FUZZ_CHECK(!is_marker(t) || (t >= T_ESC && t <= T_NL));
        if (!is_marker(t))
            FUZZ_CHECK(t < 256);
        if (t == T_ESC) {
            ++p;
            FUZZ_CHECK(*p != 0 && !is_marker(*p));
        } else if (t == T_SQ || t == T_BQ || t == T_VAR) {
            const token *q = p + 1;
            while (*q && *q != t) {
                FUZZ_CHECK(!is_marker(*q));
                ++q;
            }
            FUZZ_CHECK(*q == t);
            p = q;
        } else if (t == T_DQ)
            in_dq = !in_dq;
        else if (t == T_NL)
            FUZZ_CHECK(in_dq);
    }
    FUZZ_CHECK(!in_dq);
}

// After the brace check: in every word the braces pair up and every comma
// lies inside a group.
void check_words(const token *s)
{
    int depth = 0;
    for (const token *p = s;; ++p) {
        if (*p == 0 || *p == T_SEP) {
            FUZZ_CHECK(depth == 0);
            if (*p == 0)
                return;
            continue;
        }
        if (*p == T_LBRACE)
            ++depth;
        else if (*p == T_RBRACE)
            FUZZ_CHECK(--depth >= 0);
        else if (*p == T_COMMA)
            FUZZ_CHECK(depth > 0);
    }
}

// The compiled words: only wildcard markers and separators, every set
// exactly as long as its count says, with at most 61 items counted in
// characters (a range three, a class one).
void check_compiled(const token *s)
{
    for (const token *p = s; *p; ++p) {
        token t = *p;
        if (t == T_SET || t == T_NSET) {
            std::size_t n = *++p;
            FUZZ_CHECK(n > 0);
            const token *items = p + 1;
            for (std::size_t i = 0; i < n; ++i)
                FUZZ_CHECK(items[i] != 0 && items[i] != T_SEP);
            // The tokens of the character at i, as the matcher reads it.
            auto char_tokens = [&](std::size_t i) -> std::size_t {
                if (charset::chosen != charset::utf8)
                    return 1;
                return static_cast<std::size_t>(charset::utf8_len(items + i, n - i));
            };
            std::size_t places = 0;
            for (std::size_t i = 0; i < n;) {
                token item = items[i];
                if (item == T_CLASS) {
                    FUZZ_CHECK(i + 2 <= n && items[i + 1] >= 1 && items[i + 1] <= charset::class_count);
                    i += 2;
                    places += 1;
                } else if (item == T_RANGE) {
                    FUZZ_CHECK(i + 3 <= n && !is_marker(items[i + 1]) && !is_marker(items[i + 2]));
                    ++i;
                    for (int bound = 0; bound < 2 && i < n; ++bound)
                        i += char_tokens(i);
                    places += 3;
                } else {
                    FUZZ_CHECK(!is_marker(item));
                    i += char_tokens(i);
                    places += 1;
                }
            }
            p += n;
            FUZZ_CHECK(places <= 61);
        } else
            FUZZ_CHECK(!is_marker(t) || t == T_STAR || t == T_QMARK || t == T_SEP || t == T_OUT);
    }
}

std::vector<std::string> words_of(char **v)
{
    std::vector<std::string> w;
    for (; *v; ++v)
        w.push_back(*v);
    return w;
}

struct outcome {
    int code = 0;
    bool tokens = false;  // the line gave at least one token
    std::vector<std::string> words;
};

// The driver's steps one by one, each stage's output checked.
outcome run_stages(int nomatch_flag)
{
    outcome o;
    line_pos = 0;
    tk_reset();
    o.code = scan_line(line_source, tk_put);
    FUZZ_CHECK(o.code >= 0 && o.code <= E_BRACE);
    if (o.code)
        return o;
    check_lexed(tk_data());
    o.tokens = tk_len(tk_data()) > 0;
    if (!o.tokens)
        return o;

    token *copy = tk_dup(tk_data());
    FUZZ_CHECK(copy);
    o.code = check_typed(copy);
    FUZZ_CHECK(o.code == E_OK || o.code == E_SETSIZE || o.code == E_CLASS || o.code == E_PATHLEN ||
               o.code == E_OVERFLOW || o.code == E_NOMEM);
    if (o.code) {
        enc_free(copy);
        return o;
    }
    tk_reset();
    o.code = substitute(copy, tk_put);
    enc_free(copy);
    FUZZ_CHECK(o.code == E_OK || o.code == E_OVERFLOW || o.code == E_NOMEM || o.code == E_EXEC ||
               o.code == E_TEMP);
    if (o.code)
        return o;
    FUZZ_CHECK(!has_marker(tk_data(), {T_BQ, T_VAR}));

    copy = tk_dup(tk_data());
    FUZZ_CHECK(copy);
    std::size_t len = tk_len(copy);
    mark_blanks(copy);
    check_braces(copy);
    FUZZ_CHECK(tk_len(copy) == len);
    check_words(copy);
    tk_reset();
    o.code = expand_braces(copy, tk_put);
    enc_free(copy);
    FUZZ_CHECK(o.code == E_OK || o.code == E_OVERFLOW || o.code == E_NOMEM);
    if (o.code)
        return o;
    const token *b = tk_data();
    FUZZ_CHECK(!has_marker(b, {T_LBRACE, T_RBRACE, T_COMMA}));
    std::size_t blen = tk_len(b);
    FUZZ_CHECK(blen == 0 || b[blen - 1] == T_SEP);

    copy = tk_dup(tk_data());
    FUZZ_CHECK(copy);
    tk_reset();
    o.code = compile_wild(copy, tk_put);
    enc_free(copy);
    FUZZ_CHECK(o.code == E_OK || o.code == E_OVERFLOW || o.code == E_SETSIZE || o.code == E_CLASS);
    if (o.code)
        return o;
    check_compiled(tk_data());

    copy = tk_dup(tk_data());
    FUZZ_CHECK(copy);
    char **v = collect(copy, &o.code, nomatch_flag);
    enc_free(copy);
    FUZZ_CHECK((v == nullptr) == (o.code != 0));
    if (v)
        o.words = words_of(v);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = fuzz::private_dir("argfuzz");
    tmp_dir = fuzz::private_dir("argtmp");
    for (const char *d : {"sub", "sub/deep", "home"})
        make_dir(d);
    for (const char *f : {"a.gif", "B.GIF", "x.txt", ".hidden", "sp ace.gif", "\x83\x41.gif", "ab[c].gif",
                          "sub/bar.doc", "sub/BAZ.doc", "sub/deep/z", "home/pic.gif"})
        make_file(f);
    FUZZ_CHECK(symlink("sub", (root + "/link").c_str()) == 0);
    FUZZ_CHECK(symlink("nowhere", (root + "/dangling").c_str()) == 0);
    FUZZ_CHECK(chdir(root.c_str()) == 0);

    // A known environment: nothing of the machine's own reaches the lines.
    clearenv();
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("temp", tmp_dir.c_str(), 1);
    setenv("A", "a b", 1);
    setenv("G", "*.gif", 1);
    setenv("Q", "\"'`$\\{,}", 1);
    setenv("N", "x\ny", 1);
    setenv("K", "\x83\x41\x95", 1);
    setenv("E", "", 1);
    run_command = fake_command;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int nomatch_flag = 1;
    if (size > 0 && data[0] == 0) {
        nomatch_flag = 0;
        ++data;
        --size;
    }
    charset::use(charset::utf8);
    if (size > 0 && data[0] == 1) {
        charset::use(charset::sjis);
        ++data;
        --size;
    }
    line.clear();
    for (std::size_t i = 0; i < size && line.size() < max_line; ++i)
        if (data[i])
            line += static_cast<char>(data[i]);
    int free_fd = lowest_free_fd();

    confined = true;
    listings = 0;
    outcome staged = run_stages(nomatch_flag);
    FUZZ_CHECK(enc_live_blocks() == module_blocks());

    listings = 0;
    line_pos = 0;
    const char *msg = "unset";
    char **v = makeargs(line_source, &msg, nomatch_flag);
    confined = false;
    FUZZ_CHECK(enc_live_blocks() == module_blocks());
    FUZZ_CHECK(dir_empty(tmp_dir));
    FUZZ_CHECK(lowest_free_fd() == free_fd);
    char cwd[PATH_MAX];
    FUZZ_CHECK(getcwd(cwd, sizeof cwd) && root == cwd);

    if (v) {
        FUZZ_CHECK(msg == nullptr && staged.code == 0);
        std::vector<std::string> words = words_of(v);
        FUZZ_CHECK(words == staged.words);
        // No byte 0xEB in the line, the tree or the environment: none can
        // reach a word but a marker that was not turned into text.
        if (line.find('\xEB') == std::string::npos)
            for (const std::string &w : words)
                FUZZ_CHECK(w.find('\xEB') == std::string::npos);
    } else if (msg == nullptr) {
        FUZZ_CHECK(staged.code == 0 && !staged.tokens);
    } else {
        FUZZ_CHECK(staged.code >= 1 && staged.code <= E_INTR);
        // A full array is memory run out, but for the 16-bit build's sizes.
        int code = staged.code == E_OVERFLOW && !sizes::dos_limits ? E_NOMEM : staged.code;
        FUZZ_CHECK(code == E_TEMP || code == E_OPENDIR ? std::strstr(msg, errmsg(code)) != nullptr
                                                       : msg == errmsg(code));
        FUZZ_CHECK(staged.code != E_NOMATCH || nomatch_flag == 0);
    }
    return 0;
}
