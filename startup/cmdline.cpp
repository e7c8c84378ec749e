// The expander's path of the entry: the program name and the tail joined into
// one line (of at most sizes::line_max bytes with its NUL), fed to makeargs a
// byte at a time.
//
// Some runs of the line are literal words: the program name, and every
// argument that names an existing file. Their bytes come out with a
// backslash before each, so that such a word stays one word exactly as it
// was given, whatever blanks, quotes, dollars, braces or wildcards it holds.
// A newline, which a backslash would join away, comes out double-quoted, and
// an empty word as ''.
//
// Every other argument keeps markview's syntax, but stays one argument: its
// blanks, tabs and newlines come out marked as its own (own_byte), and the
// lexer keeps them bytes of its word wherever they stand; an empty one
// comes out as ''.

#include <cstdlib>
#include <cstring>

#include "enc/makeargs.h"
#include "platform/safename.h"
#include "platform/sizes.h"
#include "startup/entry.h"

static const char *line_start = "";  // the line being expanded
static const char *cursor = "";      // its next byte
static const char *held = "";        // what stands for a byte of a literal word, still to go out
static char escape[2];               // the byte that follows a backslash
static std::vector<literal_span> spans;  // the arguments that need more than their bytes, in the line
static std::size_t next_span;        // the first of them not yet wholly out

int next_char()
{
    if (*held)
        return static_cast<unsigned char>(*held++);
    std::size_t at = std::size_t(cursor - line_start);
    if (next_span < spans.size() && at == spans[next_span].begin && at == spans[next_span].end) {
        ++next_span;
        held = "'";
        return '\'';
    }
    if (*cursor == 0)
        return -1;
    if (next_span < spans.size() && at >= spans[next_span].begin) {
        const literal_span &s = spans[next_span];
        char c = *cursor++;
        if (at + 1 == s.end)
            ++next_span;
        if (!s.literal)
            return c == ' ' || c == '\t' || c == '\n' ? own_byte + c : static_cast<unsigned char>(c);
        if (c == '\n') {
            held = "\n\"";
            return '"';
        }
        escape[0] = c;
        held = escape;
        return '\\';
    }
    return static_cast<unsigned char>(*cursor++);
}

char **expand_cmdline(const char *prog, const char *tail, const std::vector<literal_span> &literal)
{
    std::size_t plen = std::strlen(prog);
    std::size_t tlen = std::strlen(tail);
    if (plen + tlen + 2 > sizes::line_max) {
        put_err((safe_name(tail) + "\n").c_str());
        report(prog, "too long", nullptr);
        std::exit(1);
    }
    char *line = static_cast<char *>(std::malloc(plen + tlen + 2));
    if (!line) {
        report(prog, "memory exhausted", nullptr);
        std::exit(1);
    }
    std::memcpy(line, prog, plen);
    line[plen] = ' ';
    std::memcpy(line + plen + 1, tail, tlen + 1);

    spans.assign(1, {0, plen});
    for (const auto &s : literal)
        spans.push_back({plen + 1 + s.begin, plen + 1 + s.end, s.literal});
    next_span = 0;
    line_start = cursor = line;
    held = "";
    const char *message = nullptr;
    char **vector = makeargs(next_char, &message, 1);
    line_start = cursor = held = "";
    spans.clear();
    std::free(line);
    if (message) {
        // An interrupt during a command ends the run without a word, as
        // Ctrl-C in the review does.
        if (*message)
            report(prog, message, nullptr);
        std::exit(1);
    }
    return vector;
}
