// Child processes. Each call starts one child and waits for it to end. While
// it runs, SIGINT and SIGQUIT are ignored here (but for shell_output), so
// that Ctrl-C at the terminal reaches only the child; the child starts with every signal at its default.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// The file to run for prog: prog itself when it has a slash and is an
// executable regular file; otherwise the first such file named prog in the
// directories of PATH (empty elements skipped, so never the current
// directory), then in also_in when it is not empty. Empty when there is none.
std::string find_program(const char *prog, const std::string &also_in = {});

// The directory of the running program's file: that of /proc/self/exe, else
// of argv0 when it has a slash. Empty when neither tells.
std::string program_dir(const char *argv0);

// Runs prog with the words argv (argv[0] included, null-terminated). A prog
// without a slash is found by find_program, along PATH only; one with a slash
// is run as given; a file the system will not run as a program (ENOEXEC, a
// script without a "#!" line) is run by /bin/sh, as execvp does. When out_fd
// is not -1 it becomes the child's standard output. envp, when not null, is
// the child's environment in place of ours. Returns the child's exit status, 128 plus the signal number when a
// signal ended it, or -1 with errno set when it could not be started (ENOENT
// when no such program was found).
int spawn_wait(const char *prog, const char *const argv[], int out_fd, char *const envp[] = nullptr);

// Runs cmd through /bin/sh -c; out_fd as above. Returns as spawn_wait.
int shell_command(const char *cmd, int out_fd);

// Runs cmd through /bin/sh -c as shell_command does, for a back-quoted
// command: a SIGINT or SIGQUIT that reaches this process meanwhile is not
// ignored but makes it return -2 (errno EINTR) once the child has ended, so
// that the whole run ends, as a shell's does.
int shell_output(const char *cmd, int out_fd);

// The interactive shell: $SHELL, else /bin/sh.
const char *interactive_shell();

// Runs the interactive shell with tty_fd as its standard input, output and
// error; just before it starts, hint is written to tty_fd. Returns as
// spawn_wait; when the shell cannot be run (nothing runnable by its name),
// -1 with errno set, and hint is not written.
int shell_interactive(int tty_fd, std::string_view hint);

// Starts prog (found as spawn_wait finds it) with the words argv and the
// environment envp, without waiting for it, as the leader of a process group
// of its own, so that keys at the terminal never reach it; fds[0..2], where
// not -1, become its standard input, output and error. The system ends it
// (SIGKILL) when this process dies, however it dies; one that would start
// after this process has died does not start. Returns its process id, or -1
// with errno set.
pid_t spawn_group(const char *prog, const char *const argv[], const int (&fds)[3], char *const envp[]);

// Ends the process group that spawn_group started as pid, and reaps pid.
void end_group(pid_t pid);

// The exit status of the child pid as spawn_wait reports it, once it has
// ended (hang: wait for that); -1 while it runs, -2 when it has stopped.
int child_status(pid_t pid, bool hang);

// The same, without reaping the child: an ended one stays a zombie, so that
// its id (and its process group's) stays its own until end_group or
// child_status reaps it.
int child_state(pid_t pid);

// From now on, while spawn_wait waits for a viewer, ended() is asked for the
// signal that ended this program from outside (0: none). When one comes, it
// is passed on to the viewer, which is killed when it has not ended a second
// later; spawn_wait then returns.
void spawn_stop_when(int (*ended)());
