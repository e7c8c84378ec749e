// Directory listings for the wildcard search. Paths are the system's own:
// '/' between components, any other byte part of a name. Names come back
// exactly as the file system stores them.
#pragma once

#include <dirent.h>

// One listing of one directory, "." and ".." and dot files included. Every
// level of a search opens its own, so nested listings run independently.
class dir_list {
public:
    // Opens the directory at path; "" is the current directory. A directory
    // that cannot be read lists nothing, and error() says why.
    explicit dir_list(const char *path);
    ~dir_list();
    dir_list(const dir_list &) = delete;
    dir_list &operator=(const dir_list &) = delete;

    // The name of the next entry, or null at the end. It stays valid until
    // the next call.
    const char *next();

    // Whether the entry that next returned last is a directory, or a
    // symbolic link to one.
    bool is_dir() const;

    // Why the directory could not be opened (errno's value), or 0.
    int error() const { return error_; }

private:
    DIR *dir_;
    int error_;
    const struct dirent *entry_;
};

// Whether a file, directory or link named path exists.
bool path_exists(const char *path);
