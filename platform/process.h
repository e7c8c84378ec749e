// Child processes. Each call starts one child and waits for it to end. While
// it runs, SIGINT and SIGQUIT are ignored here, so that Ctrl-C at the terminal
// reaches only the child; the child starts with every signal at its default.
#pragma once

// Runs prog with the words argv (argv[0] included, null-terminated). A prog
// without a slash is looked for in the directories of PATH only (empty
// elements skipped), never in the current directory first. When out_fd is
// not -1 it becomes the child's standard output. Returns the child's exit
// status, 128 plus the signal number when a signal ended it, or -1 with errno
// set when it could not be started (ENOENT when no such program was found).
int spawn_wait(const char *prog, const char *const argv[], int out_fd);

// Runs cmd through /bin/sh -c; out_fd as above. Returns as spawn_wait.
int shell_command(const char *cmd, int out_fd);

// Runs an interactive shell, $SHELL (else /bin/sh), with tty_fd as its
// standard input, output and error. Returns as spawn_wait.
int shell_interactive(int tty_fd);
