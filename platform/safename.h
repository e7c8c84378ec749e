// Names on the terminal and in messages. A name (a file's, a word, a line)
// may hold any byte; written as it stands it could move the cursor, retitle
// or clear the terminal, or turn the text around. Everything that shows a
// name on the terminal or on standard error shows it through here, where
// each of these comes out as '?':
//
//   control bytes (0x00-0x1F), DEL, and C1 controls (U+0080-U+009F)
//   bytes that the locale cannot decode, each byte one '?'
//   characters the locale cannot print
//   Unicode format characters, the bidirectional controls among them
//   (U+200E, U+202A-U+202E, U+2066-U+2069, ...), and the line and paragraph
//   separators U+2028 and U+2029
//
// The list on standard output never comes through here: it keeps every byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One character of a name as shown: len bytes from at. When shown is false
// it appears as one '?', one column wide; else it takes width columns.
struct name_char {
    std::size_t at, len;
    int width;
    bool shown;
};

// The characters of name under the locale in force, in order.
std::vector<name_char> name_chars(std::string_view name);

// name as the terminal and messages show it.
std::string safe_name(std::string_view name);

// The columns safe_name(name) takes.
int name_width(std::string_view name);

// safe_name(name) in at most room columns. A name too wide keeps its end,
// after "..."; in less than four columns none of it is shown. Every line
// that shows a name in a width of its own (markview's status line, the
// viewer's caption) cuts it here.
std::string fit_name(std::string_view name, int room);
