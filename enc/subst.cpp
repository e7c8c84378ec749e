// Command and variable substitution: `command` regions become the command's
// output, $NAME regions the variable's value. Commands write into a
// temporary file, taken out of its directory as soon as it is made, that is
// read back whole through its descriptor.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/textio.h"

int (*run_command)(const char *cmd, int out_fd) = shell_output;

static constexpr char name_template[] = "/arXXXXXX";
// The longest directory that leaves room for the template in a name buffer.
static constexpr std::size_t temp_dir_max = sizes::path_max - sizeof name_template;

static int temp_dir_set;
static int temp_dir_long;      // the chosen directory does not fit a name buffer
static const char *temp_var;   // the variable that named it, or null for /tmp
static const char *temp_value; // that variable's value, as set
static char temp_dir[sizes::path_max];
static char temp_name[sizes::path_max];

void reset_temp_dir()
{
    temp_dir_set = 0;
    temp_dir_long = 0;
    temp_var = nullptr;
    temp_value = nullptr;
    temp_dir[0] = 0;
}

// Fills temp_dir from TMPDIR, else "temp", "TMP" or "TEMP", else /tmp (an
// empty value counts as unset), without one trailing '/'. Never the current
// directory: a command's file would appear among the user's own.
static void choose_temp_dir()
{
    const char *dir = "/tmp";
    for (const char *var : {"TMPDIR", "temp", "TMP", "TEMP"}) {
        const char *value = std::getenv(var);
        if (value && *value) {
            dir = value;
            temp_var = var;
            break;
        }
    }
    temp_value = dir;
    std::size_t n = std::strlen(dir);
    if (n > 0 && dir[n - 1] == '/')
        --n;
    if (n > temp_dir_max) {
        temp_dir_long = 1;
        return;
    }
    std::memcpy(temp_dir, dir, n);
    temp_dir[n] = 0;
}

// The template of a temporary name in buf (temp_name when null): the
// directory and "/arXXXXXX", which mkstemp turns into a new file's name.
// Null when the directory is too long for it.
char *make_tempname(char *buf)
{
    if (!temp_dir_set) {
        temp_dir_set = 1;
        choose_temp_dir();
    }
    if (!buf)
        buf = temp_name;
    if (temp_dir_long)
        return nullptr;
    std::strcpy(buf, temp_dir);
    std::strcat(buf, name_template);
    return buf;
}

// Records why no temporary file could be made, naming the directory and the
// variable that chose it: "TMPDIR: /x: cannot create a temporary file: ...".
static void temp_failure(int err)
{
    if (temp_var)
        set_failure(E_TEMP, temp_var, temp_value, err);
    else
        set_failure(E_TEMP, temp_value, nullptr, err);
}

int make_temp()
{
    char path[sizes::path_max];
    if (!make_tempname(path)) {
        temp_failure(ENAMETOOLONG);
        return -1;
    }
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        temp_failure(errno);
        return -1;
    }
    // Gone from its directory at once: no way the program ends can leave it
    // behind, and no listing, the command's own included, can see it.
    unlink(path);
    // Off the standard handles: the child gets it as its standard output
    // through a dup, and inherits no other copy.
    int moved = off_std_handles(fd);
    if (moved < 0)
        temp_failure(errno);
    return moved;
}

int run_to_temp(const char *command, int *fdp)
{
    *fdp = -1;
    int fd = make_temp();
    if (fd < 0)
        return -2;
    int status = run_command(command, fd);
    if (status < 0) {
        close(fd);
        return status == -2 ? -3 : -1;
    }
    *fdp = fd;
    return status;
}

char *capture(const char *command, int *codep)
{
    int fd;
    int status = run_to_temp(command, &fd);
    if (status < 0) {
        *codep = status == -2 ? E_TEMP : status == -3 ? E_INTR : E_EXEC;
        return nullptr;
    }
    *codep = E_EXEC;
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) < 0) {
        close(fd);
        return nullptr;
    }
    // The output and its terminating 0 must fit one block; it is never cut.
    if (!sizes::fits(static_cast<std::size_t>(end) + 1, 1)) {
        *codep = E_OVERFLOW;
        close(fd);
        return nullptr;
    }
    auto size = static_cast<std::size_t>(end);
    auto *text = static_cast<char *>(enc_malloc(size + 1));
    if (!text) {
        *codep = E_NOMEM;
        close(fd);
        return nullptr;
    }
    ssize_t n = text_read(fd, text, size);
    close(fd);
    if (n < 0) {
        enc_free(text);
        return nullptr;
    }
    text[n] = 0;
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = 0;
    *codep = E_OK;
    return text;
}

char *env_copy(const char *var, int *codep)
{
    // A name holding '=' would match the text after it in another variable.
    const char *value = *var && !std::strchr(var, '=') ? std::getenv(var) : nullptr;
    if (!value)
        value = "";
    std::size_t n = std::strlen(value) + 1;
    auto *copy = static_cast<char *>(enc_malloc(n));
    if (!copy) {
        *codep = E_NOMEM;
        return nullptr;
    }
    std::memcpy(copy, value, n);
    *codep = E_OK;
    return copy;
}

// The tokens from `from` up to `to` as text: a token of 256 or more as two
// bytes, high byte first. Null when the block cannot be had.
static char *region_text(const token *from, const token *to)
{
    std::size_t n = static_cast<std::size_t>(to - from);
    if (!sizes::fits(2 * n + 1, 1))
        return nullptr;
    auto *text = static_cast<char *>(enc_malloc(2 * n + 1));
    if (!text)
        return nullptr;
    char *out = text;
    for (; from < to; ++from) {
        if (*from >= 256)
            *out++ = static_cast<char>(*from >> 8);
        *out++ = static_cast<char>(*from & 0xFF);
    }
    *out = 0;
    return text;
}

int substitute(const token *tokens, sink_fn sink)
{
    int in_dq = 0;
    int code = E_OK;
    const token *p = tokens;
    while (code == E_OK && *p) {
        token t = *p++;
        if (t == T_DQ) {
            in_dq = !in_dq;
            sink(t);
            continue;
        }
        if (t != T_BQ && t != T_VAR) {
            sink(t);
            continue;
        }
        // The lexer always closes a region; an unclosed one runs to the end.
        const token *close = tk_find(p, t);
        const token *end = close ? close : tk_find(p, 0);
        char *text = region_text(p, end);
        p = close ? close + 1 : end;
        if (!text) {
            code = E_NOMEM;
            break;
        }
        char *value = t == T_BQ ? capture(text, &code) : env_copy(text, &code);
        enc_free(text);
        if (!value)
            continue;
        code = emit_text(value, sink, t == T_BQ ? mark_words | (in_dq ? split_lines : 0) : 0);
        enc_free(value);
    }
    if (code == E_OK && sink(0) < 0)
        code = E_OVERFLOW;
    return code;
}
