// File names that a shell, markview's expander or an option parser could
// take for more than a name: each would run a command, split, vanish,
// expand, change or read as an option at a stage that looked into it. They
// all end in ".jpg", so that one pattern finds them all.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace hostile {

// Where a command in a name would leave its mark, in the current directory.
inline const char marker[] = "PWNED";

inline const std::vector<std::string> names = {
    "`touch PWNED`.jpg",
    "$(touch PWNED).jpg",
    "Bob's party.jpg",
    "say \"cheese\".jpg",
    "my photo.jpg",
    "tab\there.jpg",
    "new\nline.jpg",
    "$HOME.jpg",
    "{a,b}.jpg",
    "star*.jpg",
    "what?.jpg",
    "[ab].jpg",
    "~.jpg",
    "back\\slash.jpg",
    "\\\\.jpg",
    "wow!touch PWNED.jpg",
    "\xEB\xA9\xA9.jpg",  // a UTF-8 character whose first two bytes spell a marker token
    "-draft.jpg",
    "-Pwned.jpg",
};

// Whether name begins with '-', so that it reads as an option.
inline bool dashed(const std::string &name) { return !name.empty() && name[0] == '-'; }

// Creates every name as a small file in dir. Returns false when one could
// not be made.
inline bool populate(const std::string &dir)
{
    for (const auto &n : names) {
        int fd = open((dir + "/" + n).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool made = fd >= 0 && write(fd, "x", 1) == 1;
        if (fd >= 0)
            close(fd);
        if (!made)
            return false;
    }
    return true;
}

}  // namespace hostile
