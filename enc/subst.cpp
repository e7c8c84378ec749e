// Command and variable substitution: `command` regions become the command's
// output, $NAME regions the variable's value. Commands write into a
// temporary file that is read back whole and removed.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#include "enc/enc.h"
#include "platform/sizes.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/textio.h"

int (*run_command)(const char *cmd, int out_fd) = shell_command;

static constexpr char name_template[] = "/arXXXXXX";
// The longest directory that leaves room for the template in a name buffer.
static constexpr std::size_t temp_dir_max = sizes::path_max - sizeof name_template;

static int temp_dir_set;
static int temp_dir_long;  // the chosen directory does not fit a name buffer
static char temp_dir[sizes::path_max];
static char temp_name[sizes::path_max];

// The temporary file that exists now, for a termination handler to remove.
static char pending_path[sizes::path_max];
static volatile std::sig_atomic_t pending_set;

const char *pending_temp() { return pending_set ? pending_path : nullptr; }

void reset_temp_dir()
{
    temp_dir_set = 0;
    temp_dir_long = 0;
    temp_dir[0] = 0;
}

// Blocks every signal while it lives, so that a file and its record in
// pending_path appear and vanish together.
struct hold_signals {
    sigset_t old;
    hold_signals()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~hold_signals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    hold_signals(const hold_signals &) = delete;
    hold_signals &operator=(const hold_signals &) = delete;
};

// The signals that end the program by default while a temporary file
// exists. Each removes the file first, then acts as it would have; one that
// is ignored stays ignored.
static constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static struct sigaction saved_actions[std::size(cleanup_signals)];

static void remove_and_reraise(int sig)
{
    if (pending_set)
        unlink(pending_path);
    pending_set = 0;
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i)
        if (cleanup_signals[i] == sig)
            sigaction(sig, &saved_actions[i], nullptr);
    raise(sig);  // delivered with the old action once this handler returns
}

// Installs remove_and_reraise for the life of the pending file; called with
// every signal held.
static void arm_cleanup()
{
    struct sigaction act{};
    act.sa_handler = remove_and_reraise;
    sigfillset(&act.sa_mask);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        sigaction(cleanup_signals[i], nullptr, &saved_actions[i]);
        if (saved_actions[i].sa_handler != SIG_IGN)
            sigaction(cleanup_signals[i], &act, nullptr);
    }
}

// Puts back what arm_cleanup found; called with every signal held.
static void disarm_cleanup()
{
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i)
        sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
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
            break;
        }
    }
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

// Creates a new file from the template in path, mode 0600, and records it as
// pending. Returns its descriptor, or -1.
static int create_temp(char *path)
{
    hold_signals held;
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    // Off the standard handles: the child gets it as its standard output
    // through a dup, and inherits no other copy.
    int moved = off_std_handles(fd);
    if (moved < 0) {
        unlink(path);
        return -1;
    }
    std::strcpy(pending_path, path);
    pending_set = 1;
    arm_cleanup();
    return moved;
}

// Closes and removes the pending temporary file.
static void drop_temp(const char *path, int fd)
{
    hold_signals held;
    close(fd);
    unlink(path);
    pending_set = 0;
    disarm_cleanup();
}

int run_to_temp(const char *command, char *path, int *fdp)
{
    *fdp = -1;
    path[0] = 0;
    if (!make_tempname(path))
        return -1;
    int fd = create_temp(path);
    if (fd < 0) {
        path[0] = 0;
        return -1;
    }
    int status = run_command(command, fd);
    if (status < 0) {
        drop_temp(path, fd);
        path[0] = 0;
        return -1;
    }
    *fdp = fd;
    return status;
}

char *capture(const char *command, int *codep)
{
    char path[sizes::path_max];
    int fd;
    int status = run_to_temp(command, path, &fd);
    *codep = E_EXEC;
    if (status < 0)
        return nullptr;
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) < 0) {
        drop_temp(path, fd);
        return nullptr;
    }
    // The output and its terminating 0 must fit one block; it is never cut.
    if (!sizes::fits(static_cast<std::size_t>(end) + 1, 1)) {
        *codep = E_OVERFLOW;
        drop_temp(path, fd);
        return nullptr;
    }
    auto size = static_cast<std::size_t>(end);
    auto *text = static_cast<char *>(enc_malloc(size + 1));
    if (!text) {
        *codep = E_NOMEM;
        drop_temp(path, fd);
        return nullptr;
    }
    ssize_t n = text_read(fd, text, size);
    drop_temp(path, fd);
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
        code = emit_text(value, sink, t == T_BQ && in_dq);
        enc_free(value);
    }
    if (code == E_OK && sink(0) < 0)
        code = E_OVERFLOW;
    return code;
}
