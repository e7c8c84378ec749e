// The expander's internals: tokens, the shared output buffer, the growable
// arrays, the allocation seam and every stage of the pipeline
//
//   scan_line -> substitute -> mark_blanks, check_braces -> expand_braces
//             -> compile_wild -> collect (glob_word, match_wild)
//
// Each stage reads a token string and writes the next one through a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "enc/makeargs.h"
#include "platform/sizes.h"

// A token: 1 to 255 a byte, 256 and above a double-byte character (lead byte
// times 256 plus trail byte), high byte 0xEB a marker, 0 the end of a string.
// Only the Shift-JIS rule makes double-byte tokens (never with lead 0xEB);
// under UTF-8 a character travels as its bytes, and the stages that step by
// characters read them back through platform/charset.h.
using token = std::uint16_t;

inline constexpr token T_ESC = 0xEBA0;     // the next token is a literal character
inline constexpr token T_SQ = 0xEBA1;      // opens and closes a single-quoted region
inline constexpr token T_DQ = 0xEBA2;      // opens and closes a double-quoted region
inline constexpr token T_BQ = 0xEBA3;      // opens and closes a command to substitute
inline constexpr token T_VAR = 0xEBA4;     // opens and closes a variable name
inline constexpr token T_LBRACE = 0xEBA5;  // opens a brace group
inline constexpr token T_RBRACE = 0xEBA6;  // closes a brace group
inline constexpr token T_COMMA = 0xEBA7;   // separates a group's alternatives
inline constexpr token T_NL = 0xEBA8;      // a newline inside double quotes
inline constexpr token T_STAR = 0xEBA9;    // any run of characters
inline constexpr token T_QMARK = 0xEBAA;   // one character
inline constexpr token T_SET = 0xEBAB;     // a set: T_SET, count, items
inline constexpr token T_NSET = 0xEBAC;    // a negated set
inline constexpr token T_RANGE = 0xEBAD;   // a range item: T_RANGE, low, high
inline constexpr token T_CLASS = 0xEBAE;   // a class item: T_CLASS, its number (charset::class_names)
inline constexpr token T_SEP = 0xEBAF;     // separates two words
inline constexpr token T_OUT = 0xEBB0;     // a command's output begins a word here

// Whether t is a marker.
constexpr bool is_marker(token t) { return (t & 0xFF00) == 0xEB00; }

// Takes one token; returns 0, or a negative value when it could not be stored.
using sink_fn = int (*)(token);
// Takes one name found by the search; returns 0, or a negative value on failure.
using name_fn = int (*)(const char *);

// Expansion error codes; errmsg gives their texts.
enum : int {
    E_OK = 0,
    E_OVERFLOW = 1,   // "buffer overflow"
    E_BACKSLASH = 2,  // "bad \"
    E_SQUOTE = 3,     // "missing '"
    E_DQUOTE = 4,     // "missing \""
    E_BQUOTE = 5,     // "missing `"
    E_BRACE = 6,      // "missing }"
    E_NOMEM = 7,      // "memory exhausted"
    E_EXEC = 8,       // "exec failed"
    E_SETSIZE = 9,    // "too big [..]"
    E_PATHLEN = 10,   // "too long path"
    E_NOMATCH = 11,   // "no match"
    E_CLASS = 12,     // "unknown class [:NAME:]"
    E_TEMP = 13,      // "cannot create a temporary file", with the directory and the reason
    E_OPENDIR = 14,   // "cannot open", with the folder and the reason
    E_INTR = 15,      // "": an interrupt came while a command ran; the run ends quietly
};

// Records the full text of a failure of one of the codes that name what
// failed (E_TEMP, E_OPENDIR): "what: name: message: reason" with a null name
// left out; makeargs gives it in place of errmsg's text.
void set_failure(int code, const char *what, const char *name, int err);

// ---- allocation seam (alloc.cpp) ----
// Every heap block of the expander comes from here, so a test can make the
// nth allocation fail.
void *enc_malloc(std::size_t n);
void *enc_realloc(void *p, std::size_t n);
void enc_free(void *p);
// From now on the nth call of enc_malloc or enc_realloc fails (1: the next
// one); 0 lets every call succeed again.
void enc_fail_at(long n);
// Calls of enc_malloc and enc_realloc so far.
long enc_alloc_calls();
// Blocks allocated and not yet freed.
long enc_live_blocks();
// Whether a call of enc_malloc or enc_realloc failed since the last reset;
// with reset, starts counting afresh.
bool enc_alloc_failed(bool reset = false);

// ---- growable arrays ----
// growable and grow (platform/sizes.h); the expander's arrays grow through
// enc_realloc.

// ---- tokens and the output buffer (tokens.cpp) ----
struct token_buffer {
    int initialised;
    growable g;
};
extern token_buffer tkbuf;

void tk_reset();
int tk_put(token t);
token *tk_data();
std::size_t tk_len(const token *s);
token *tk_find(const token *s, token t);
std::size_t tk_bytes(const token *s);
token *tk_dup(const token *s);

// A token string made readable: markers by name, characters as themselves,
// other bytes in hex, items separated by blanks.
std::string tk_show(const token *s);

// ---- lexer (lexer.cpp) ----
int scan_line(source_fn source, sink_fn sink);

// ---- errors of the typed text (precheck.cpp) ----
// The first error of the lexed line that its text alone decides (a set too
// big, a wildcard path too long), looked for when the line holds a command,
// so that it stops the run before any command runs. Uses the token buffer.
int check_typed(const token *lexed);

// ---- substitution (subst.cpp, emit.cpp) ----
int substitute(const token *tokens, sink_fn sink);
char *capture(const char *command, int *codep);
// A new temporary file, already removed from its directory, open for reading
// and writing on a descriptor of 3 or above; -1 with the failure recorded
// (set_failure) when none can be made.
int make_temp();
// Runs command with its output on a new temporary file, whose descriptor goes
// into *fdp. Returns the command's status (0 or more); -1 when the command
// could not run, -2 when no temporary file could be made, -3 when an
// interrupt ended the command; no descriptor is left open then.
int run_to_temp(const char *command, int *fdp);
char *make_tempname(char *buf);
char *env_copy(const char *var, int *codep);
// How emit_text puts its text: split_lines leaves the double-quoted region
// at each newline; mark_words puts T_OUT before each word of the text.
enum : int { split_lines = 1, mark_words = 2 };
int emit_text(const char *text, sink_fn sink, int how);
// Runs a back-quoted command with out_fd as its standard output; returns as
// shell_output, which it is unless a test or a fuzzer replaces it.
extern int (*run_command)(const char *cmd, int out_fd);
// Forgets the temporary directory chosen by the first make_tempname (tests).
void reset_temp_dir();

// ---- word splitting and brace check (split.cpp) ----
token *mark_blanks(token *s);
token *check_braces(token *s);

// ---- brace and home-directory expansion (braces.cpp) ----
int expand_braces(const token *s, sink_fn sink);

// ---- wildcard compilation (wild.cpp) ----
int compile_wild(const token *s, sink_fn sink);
// The message of E_CLASS, naming the class that compile_wild did not know.
const char *unknown_class_message();

// ---- matching (match.cpp) ----
int match_wild(const token *pattern, const char *name);
char *lower_name(char *name);

// ---- directory search (glob.cpp) ----
int glob_word(token *word, name_fn on_name, int nomatch_flag, int *match_state);
long walk_path(char *path, int sep, token *pattern, name_fn on_name);
long search_dir(char *path, int sep, token *pattern, name_fn on_name);
int has_wild(const token *word);
int exists(const char *path);

// ---- result list (result.cpp) ----
extern growable nlist;
extern growable cpool;
extern growable nout;  // a byte an entry of nlist: 1 when it holds a command's output
char **collect(token *tokens, int *err, int nomatch_flag);
// Whether entry i of the vector collect made holds a command's output.
bool from_output(std::size_t i);
int add_name(const char *name);
int add_text(const token *word, name_fn on_name);
int tk_to_text(char *out, std::size_t size, const token *tokens);
// The bytes of the text tk_to_text writes for tokens, without its 0: a
// pattern's length as it was typed.
std::size_t tk_text_len(const token *tokens);
int cmp_names(const void *a, const void *b);
