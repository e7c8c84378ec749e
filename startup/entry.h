// The entry module's pieces: the response-file path, the expander path and
// the two message writers.
#pragma once

#include <cstddef>
#include <vector>

// Whether c separates words of a response file; the same bytes are skipped
// before the command tail is looked at.
inline bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The vector of the response file at path, with prog as its first word.
// Ends the program with exit code 1 on any failure.
char **read_respfile(const char *prog, const char *path);

// The same vector, or null when the file is refused: *msg and *detail then
// hold the parts of the report line (report(prog, *msg, *detail)), and
// nothing is left open or allocated. On success both are null.
char **load_respfile(const char *prog, const char *path, const char **msg, const char **detail);

// Every block of a response file comes from here (a test may make it fail);
// realloc by default.
extern void *(*resp_realloc)(void *block, std::size_t bytes);

// A run of the command tail, [begin, end) in bytes, that is one argument:
// to be taken as it stands (literal), or in markview's syntax but with its
// blanks, tabs and newlines as bytes of its word (an empty one too).
struct literal_span {
    std::size_t begin, end;
    bool literal = true;
};

// The vector of the line "prog tail" as the expander gives it. The program
// name and each literal run of the tail in literal (in order, apart) go to
// the expander as literal words: every byte escaped, so that it stays one
// word exactly as given. In each other run, the blanks, tabs and newlines
// are the argument's own (own_byte), so that the run stays one argument:
// its quotes, variables, braces and wildcards keep their meaning. An empty
// run is an empty word. Ends the program with exit code 1 on any failure.
char **expand_cmdline(const char *prog, const char *tail, const std::vector<literal_span> &literal = {});

// The next byte of the line that expand_cmdline hands to the expander, 1 to
// 255, or -1 at its end and after it.
int next_char();

// Writes s to handle 2 with one write. Returns 0.
int put_err(const char *s);

// Writes "prog: msg: detail\n" to handle 2, leaving out a null msg or detail
// with its ": ", each part as safe_name shows it. Returns 0.
int report(const char *prog, const char *msg, const char *detail);
