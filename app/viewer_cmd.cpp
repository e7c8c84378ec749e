// The viewer's command line: -P's form, "viewer /a /r file", or the words of
// a viewer command (--viewer, MARKVIEW_VIEWER), split as a shell splits a
// simple command but with nothing expanded and no shell run:
//
//   blank, tab, newline   separate words
//   '...'                 every byte in between as it is
//   "..."                 as it is, but \ escapes \ " $ ` and newline
//   \c                    c itself; \ newline is nothing
//
// The file goes in where a word is exactly {} (each such word), else after
// the last word.

#include "app/markview.h"

#include <cstring>
#include <string>
#include <vector>

const char *viewer_command = nullptr;
view viewer_view;

static std::vector<std::string> words;  // the viewer command's words

// Whether c separates the words of a command.
static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

const char *split_viewer(const char *cmd)
{
    words.clear();
    std::string word;
    bool in_word = false;
    for (const char *p = cmd; *p; ++p) {
        char c = *p;
        if (blank(c)) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (p[1] == 0)
                word += '\\';
            else if (*++p == '\n' && word.empty())
                in_word = false;
            else if (*p != '\n')
                word += *p;
        } else if (c == '\'') {
            const char *end = std::strchr(p + 1, '\'');
            if (!end)
                return "unclosed quote";
            word.append(p + 1, end);
            p = end;
        } else if (c == '"') {
            for (++p;; ++p) {
                if (*p == 0)
                    return "unclosed quote";
                if (*p == '"')
                    break;
                if (*p == '\\' && p[1] && std::strchr("\\\"$`\n", p[1])) {
                    if (*++p != '\n')
                        word += *p;
                } else
                    word += *p;
            }
        } else
            word += c;
    }
    if (in_word)
        words.push_back(word);
    if (words.empty())
        return "empty command";
    if (words[0].empty())
        return "an empty program name";
    vpic = words[0].c_str();
    return nullptr;
}

std::vector<const char *> viewer_words(const char *name)
{
    std::vector<const char *> argv;
    if (!viewer_command) {
        argv = {vpic, "/a", "/r"};
        static std::string centre;  // lives until the next call
        if (default_viewer && viewer_view.zoomed) {
            centre = std::to_string(viewer_view.x) + "," + std::to_string(viewer_view.y);
            argv.push_back("/z");
            argv.push_back(centre.c_str());
        }
        argv.push_back(name);
    } else {
        bool placed = false;
        for (const auto &w : words) {
            bool here = &w != &words[0] && w == "{}";
            argv.push_back(here ? name : w.c_str());
            placed = placed || here;
        }
        if (!placed)
            argv.push_back(name);
    }
    argv.push_back(nullptr);
    return argv;
}
