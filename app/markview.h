// The picker: options, the file list, the review loop and the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file of the list: with --pairs, one shot taken as a camera RAW file
// and a picture (JPEG, HEIC) of the same name but for the extension.
struct flist {
    const char *name;   // the argument itself, whose vector lives until the program ends
    std::int16_t mark;  // 0 not marked, 1 marked
    const char *raw = nullptr;  // the RAW file of the shot whose picture is name, or null
    bool raw_first = false;     // raw stood before name among the names given
};

extern flist *fl;          // the list, one block of fsize entries
extern std::size_t fused;  // entries in use
extern std::size_t fsize;  // entries the block holds
extern const char *vpic;   // the viewer program, "vpic.exe" unless -P names one
extern const char *vpflags;  // the viewer's flags, "/a /r"
extern bool default_viewer;  // no option or variable named a viewer: vpic is vpic.exe
extern const char *viewer_command;  // the viewer command given, or null for -P's form
extern const char *myname;   // the program name for messages
extern const char *vpic_file;  // the file run for vpic, once it has been found
extern int name_end;         // what ends each name of the list: '\n', or 0 with -0
extern int info_asked;       // 'h' for -h or --help, 'V' for --version, else 0
extern int resume_asked;     // 1 with -r or --resume: the review goes on from its journal
extern long ahead_asked;     // files ahead given by --ahead=N, else -1
extern int recursive_asked;  // 1 with -R or --recursive: a folder's sub-folders count too
extern int pairs_asked;      // 1 with --pairs: a RAW file and its picture are one entry

// How many files the viewer runs ahead: --ahead=N's, else 2 for the default
// viewer and none for one named.
std::size_t ahead_files();

// The value of --ahead=N's text: a count from 0 to ahead_max, else -1.
long ahead_value(const char *text);

// The keys, as the help key shows them.
extern const char help_msg[];

// The application's main, called by the entry with the vector it built.
// Returns the exit code: 0 after a review that ended normally, else 1.
int markview_main(int argc, char **argv, char **envp);

// Reads the options among argv[1..argc-1], up to a "--" that ends them: sets
// vpic, name_end and info_asked and adds to *force; the separate value of a
// -P has its slot overwritten with "-f". Returns the number of usage errors.
int parse_options(int argc, char **argv, int *force);

// Whether the option word w takes the next word as its value, as
// parse_options reads it: a -P with nothing after the letter, a long option
// that takes a value with no '=' in w.
bool wants_value(const char *w);

// Whether arg ends the options ("--"): after it every argument is a file.
bool ends_options(const char *arg);

// Whether the word w is a long option whose value the entry hands over as
// given, never expanded: 1 when the value is in w (--name=value, so w as a
// whole is taken as given), 2 when it is the next word, else 0.
int value_as_given(const char *w);

// The number of words the option word argv[0] spans: 2 when its value is
// the next word (there is one), else 1. *files_from gets the FILE of a
// --files-from, else null.
int option_span(char **argv, const char **files_from);

// What parse_options found wrong, one line each, without the program's
// name: an option it does not know ("unknown option -d (...)"), a value
// missing or out of range ("-P needs a viewer"). Each goes before the usage.
extern std::vector<std::string> option_errors;

// The words parse_options refused outright, one line each: a -P or --viewer
// that came from a response file or a command's output, since a viewer is
// named on the command line only. Any one ends the run, without the usage.
extern std::vector<std::string> refused_words;

// Where each word of the vector main runs on came from, by index: null for
// the command line (and past the end), else what gave it, as messages name
// it (a response file's name, "a command's output"). The entry sets it.
extern std::vector<const char *> word_origins;

// Splits the viewer command cmd into its words; the first becomes vpic.
// Returns null, or the reason it has no words, an unclosed quote or an
// empty first word.
const char *split_viewer(const char *cmd);

// How the default viewer draws a picture: whole, or at 100% around a centre
// given in thousandths of the upright picture's width and height (500,500
// its middle), which markview hands it as "/z CX,CY".
struct view {
    bool zoomed = false;
    int x = 500, y = 500;
    bool operator==(const view &) const = default;
};
extern view viewer_view;

// The argument vector (null-terminated) that shows name with the viewer:
// vpic /a /r name for -P's form and the default, the default with
// /z CX,CY before the name while viewer_view is zoomed; else the command's
// words with name in place of each word that is exactly {} (the first word
// excepted), or after them when there is none.
std::vector<const char *> viewer_words(const char *name);

// The names of the --files-from file path ("-": standard input, read once;
// the keys then come from the terminal), NUL-terminated, with *len their
// bytes, in a block from keep (which returns null when memory runs out).
// Null after a line that says why it cannot be opened or read.
char *read_files_from(const char *path, std::size_t *len, char *(*keep)(std::size_t size));

// After a --files-from=- took the names from standard input: the terminal
// becomes standard input, for the keys. Returns 0, or -1 after a message.
int keys_from_terminal();

// Installs every argument of the null-terminated argv that is not an option
// (after the first "--", which is neither, every one), and where a
// --files-from stands the names of its file, except one that is the regular
// file standard output writes to (the list itself). A name that begins with
// '-' goes in as "./name". A folder stands for the files in it, sorted by
// their bytes, dot files left out; with -R each of its sub-folders follows
// its files, in the same way. With --pairs a camera RAW file and a JPEG or
// HEIC file whose names differ only in their extension, in the same folder,
// are one entry, where the first of them stood. Returns 0, or -1 when one
// could not be added or a file or folder not read (the rest is not tried).
int init_list(char **argv);

// The list's block comes from here (a test may make it fail); realloc by
// default.
extern void *(*list_realloc)(void *block, std::size_t bytes);

// Appends name with mark to the list; name must live as long as the list
// (the vector's words live until the program ends). Returns the new entry,
// or null when the list cannot grow.
flist *install(const char *name, int mark);

// Prints the names of the marked entries among the first n of list on
// standard output (both of a pair, in the order given), each followed by
// name_end; a line on standard error
// (once) when a name holds a newline that ends names. Returns 0.
int output(const flist *list, std::size_t n);

// Copies str to dst (which may be str), turning each single-byte c1 into c2
// and stepping over double-byte characters. When last is not null it gets
// the copy's terminating NUL. Returns dst.
char *replace(char *dst, const char *str, int c1, int c2, char **last);

// The review of the first size entries of list, from entry start on.
// Returns 0 when it ended normally, -1 on Ctrl-C.
int nain(flist *list, std::size_t size, std::size_t start = 0);

// The file to run for the viewer.
const char *viewer_file();

// Asks the terminal (answers on in_fd, queries to out_fd) what the default
// viewer's runs are to know, once, before the review; keys typed meanwhile
// are kept for INKEY.
void learn_terminal(int in_fd, int out_fd);

// The environment of the viewer's runs: ours, and what learn_terminal found
// in MARKVIEW_GRAPHICS, MARKVIEW_CELL and MARKVIEW_PASSTHROUGH, each only
// where the user set none. Valid until the next call.
char *const *viewer_env();

// Runs the viewer on name and waits for it. Returns its exit status, or -1
// (after a line naming the viewer and the reason) when it cannot be started.
int show_file(const char *name);

// Runs s through the shell with its standard output on the terminal. The
// empty s runs an interactive shell on the terminal, only when the keys come
// from it; else it says "no terminal for !" and runs nothing. Returns the
// shell's status or -1.
int do_system(const char *s);
