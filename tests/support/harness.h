// Running build/markview as a process for end-to-end tests, and the fixtures
// those tests share: private temporary directories and a recording viewer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// The program's texts that many tests expect: the keys' help and the usage
// message for the program name prog.
inline const std::string help_text =
    "CR : mark the file\nSPACE : unmark the file\np : previous file\nn : next file\nESC : quit\n"
    "CTRL-G : name and position (from 0)\nCTRL-L : show the file again\n! : shell\n"
    "CTRL-C : abort, print nothing\n"
    "Right, Down : next file\nLeft, Up : previous file\nHome, End : first, last file\n"
    "PgDn, PgUp : 10 files on, back\nCTRL-Z : suspend\nq : quit, as ESC\n"
    "z : 100% around the middle, or whole again\nShift+arrows : move the 100% view\n";
inline std::string usage(const std::string &prog)
{
    return "usage: " + prog + " [-vf0] [-P viewer] file ...\n   or: " + prog + " [-vf0] [-P viewer] -+-+-file\n";
}

// The line before the usage that names an option the program does not know.
inline std::string unknown_option(const std::string &prog, const std::string &option)
{
    return prog + ": unknown option " + option + " (a file of that name? put -- before the names)\n";
}

// How to run the program. The child gets a session of its own, so it has no
// controlling terminal unless ctty asks for one.
struct run_opts {
    std::vector<std::string> args;                            // argv[1..]
    std::vector<std::pair<std::string, std::string>> env;     // set on top of ours
    bool exact_env = false;     // env is the whole environment, not set on top of ours
    std::string cwd;                                          // empty: ours
    std::string input;                                        // bytes on stdin, a pipe
    int stdin_fd = -1;          // when set, stdin is this descriptor of ours instead
    std::string stdout_path;    // when set, stdout is this file (e.g. /dev/full)
    int stdout_fd = -1;         // when set, stdout is this descriptor of ours
    bool stdout_pty = false;    // stdout is a pseudo-terminal
    bool stdout_closed = false; // stdout is a pipe whose reading end is closed
    bool ctty = false;          // a pseudo-terminal is the controlling terminal
    std::string program = MARKVIEW_BIN;  // run this; it is argv[0] as well
    int timeout_s = 10;
};

struct run_result {
    int status = -1;         // exit code, or -1 when a signal ended it
    int signal = 0;          // the signal that ended it
    bool timed_out = false;  // killed after timeout_s
    std::string out;         // stdout (from the pseudo-terminal with stdout_pty)
    std::string err;         // stderr
    std::string tty;         // what reached the controlling terminal (ctty)
};

run_result run(const run_opts &opts);

// Runs the shell command line script in dir, as the suites do that make their
// pictures once with ImageMagick and exiftool; a minute at most.
run_result sh_in(const std::string &dir, const std::string &script);

// A private directory under $TMPDIR (else /tmp), removed with its contents.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    // Writes contents to path/name, with the given mode; returns its path.
    std::string file(const std::string &name, const std::string &contents, int mode = 0644) const;
};

// Makes a directory under the existing directory base whose path is exactly
// len bytes long, out of components of at most 200 bytes, and returns its
// path (base itself when it is that long already).
std::string deep_dir(const std::string &base, std::size_t len);

// A viewer stand-in in a directory of its own: an sh script that appends its
// arguments (joined by blanks), one line per call, to log, then runs the
// shell text extra (for example writing to its stdout).
struct fake_viewer {
    std::string bindir;  // put this on PATH
    std::string path;    // the script
    std::string log;     // its record
    fake_viewer(const temp_dir &dir, const std::string &name = "vpic.exe", const std::string &extra = "");
    // The recorded calls, one string each.
    std::vector<std::string> calls() const;
    // The names it was shown, in order: each call's part after "/a /r ".
    std::vector<std::string> shown() const;
};

// Runs markview in dir over args with keys on a pipe, viewer first on PATH
// and its record begun anew.
run_result run_viewing(const fake_viewer &viewer, const std::string &dir, const std::vector<std::string> &args,
                       const std::string &keys);

// Runs f in a forked child and returns the text f returned there, or
// "child crashed" when the child did not exit normally.
std::string in_child(const std::function<std::string()> &f);

// Gives this process (a child of the test's: it must have one thread) mounts
// of its own, which reach no other process, and the right to mount and to
// chroot; as a user other than root, in a user namespace where it is root.
// Returns "" when it did, else why the kernel refused.
std::string own_mounts();

// The names in dir, "." and ".." left out, in listing order.
std::vector<std::string> dir_entries(const std::string &dir);

// The descriptors open in this process, by number (from /proc/self/fd; the
// one that reads it is among them, the same each time when nothing leaked).
std::vector<std::string> open_fds();

// The contents of a file, empty when it cannot be read.
std::string slurp(const std::string &path);

// The lines of text, each without its newline; a last one without a newline
// is left out.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace harness
