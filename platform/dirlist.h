// Directory listings for the wildcard search. A path may use '\' as well as
// '/' between its components; both name the same directory here. Names come
// back exactly as the file system stores them.
#pragma once

#include <dirent.h>
#include <limits.h>

struct dir_entry {
    char name[NAME_MAX + 1];
    bool is_dir;  // a directory, or a symbolic link to one
};

// One listing of one directory, "." and ".." and dot files included. Every
// level of a search opens its own, so nested listings run independently.
class dir_list {
public:
    // Opens the directory at path; "" is the current directory. A directory
    // that cannot be read lists nothing.
    explicit dir_list(const char *path);
    ~dir_list();
    dir_list(const dir_list &) = delete;
    dir_list &operator=(const dir_list &) = delete;

    // The next entry, or null at the end. The entry is overwritten by the
    // next call.
    const dir_entry *next();

private:
    DIR *dir_;
    dir_entry entry_;
};

// Whether a file, directory or link named path exists.
bool path_exists(const char *path);
