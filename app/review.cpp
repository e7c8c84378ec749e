#include "app/markview.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/inkey.h"
#include "platform/process.h"
#include "platform/tty.h"

static const char help_msg[] =
    "CR : mark the file\nSPACE : unmark the file\np : previous file\nn : next file\nESC : quit\n";

// The descriptor the viewer and the shell write their output to: the
// terminal, or handle 2 when there is none; never our own standard output,
// which belongs to the list.
static int console_fd()
{
    static int fd = -1;
    if (fd < 0) {
        // Kept off the standard handles: with handle 1 closed, the terminal
        // must not become our standard output.
        int tty = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
        fd = tty >= 0 ? fcntl(tty, F_DUPFD_CLOEXEC, 3) : -1;
        if (tty >= 0)
            close(tty);
        if (fd < 0)
            fd = 2;
    }
    return fd;
}

int show_file(const char *name)
{
    const char *argv[] = {vpic, "/a", "/r", name, nullptr};
    int err = spawn_wait(vpic, argv, console_fd());
    if (err < 0)
        std::perror(name);
    return err;
}

int do_system(const char *s)
{
    if (*s)
        return shell_command(s, console_fd());
    // Only for a person at the terminal: keys from a pipe must never reach a
    // shell, nor a shell read the rest of the pipe as commands.
    int tty = open_key_terminal();
    if (tty < 0) {
        std::fprintf(stderr, "%s: no terminal for !\n", myname ? myname : "markview");
        return -1;
    }
    int status = shell_interactive(tty);
    close(tty);
    return status;
}

int nain(flist *list, std::size_t size)
{
    inkey_open();
    std::size_t idx = 0;
    int quit_flag = 0;
    while (quit_flag == 0 && idx < size) {
        flist *cur = &list[idx];
        int done = 0;
        show_file(cur->name);
        while (done == 0) {
            switch (INKEY()) {
            case 0x03:
                return -1;
            case 0x07:
                std::fprintf(stderr, "%s %zu/%zu\n", cur->name, idx, size);
                break;
            case '\r':
            case '\n':
                cur->mark = 1;
                ++idx;
                done = 1;
                break;
            case ' ':
                cur->mark = 0;
                ++idx;
                done = 1;
                break;
            case 'n':
                ++idx;
                done = 1;
                break;
            case 'p':
                if (idx > 0) {
                    --idx;
                    done = 1;
                }
                break;
            case 0x1B:
                done = 1;
                quit_flag = 1;
                break;
            case '!':
                do_system("");
                show_file(cur->name);
                break;
            case 0x0C:
                show_file(cur->name);
                break;
            case '?':
            case 'h':
                std::fputs(help_msg, stderr);
                break;
            default:
                break;
            }
            if (idx >= size)
                quit_flag = 1;
        }
    }
    return 0;
}
