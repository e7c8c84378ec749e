// The argument expander: one command line in, a vector of words out.
#pragma once

#include <cstddef>

// The next byte of the line (1 to 255), or -1 at its end, and -1 again on
// every later call. A blank, a tab or a newline may come with own_byte
// added: it is a byte of the word it stands in (one argument's own), never
// a separator or the end of the line, whatever stands before it.
using source_fn = int (*)();
inline constexpr int own_byte = 0x100;

// Expands the line that `source` delivers. Returns a null-terminated vector
// that belongs to the expander and stays valid until its next call, or null
// when the expansion failed or the line held no token. When msg is not null
// it receives null on success and the error's text otherwise: "" when an
// interrupt (SIGINT, SIGQUIT) ended a back-quoted command, and the run is to
// end without a message. With
// nomatch_flag 0 a line whose wildcard words all match nothing fails with
// "no match"; otherwise such a word stands for itself.
char **makeargs(source_fn source, const char **msg, int nomatch_flag);

// Whether word i of the vector the last makeargs returned holds, wholly or
// in part, the output of a back-quoted command.
bool makeargs_from_output(std::size_t i);

// The text of an expansion error code, 0 to 15.
const char *errmsg(int code);
