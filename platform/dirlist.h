// Directory listings for the wildcard search and for folders named on the
// command line. Paths are the system's own: '/' between components, any
// other byte part of a name. Names come back exactly as the file system
// stores them.
#pragma once

#include <dirent.h>
#include <string>
#include <vector>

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

    // Whether that entry is a symbolic link.
    bool is_link() const;

    // Why the directory could not be opened (errno's value), or 0.
    int error() const { return error_; }

private:
    DIR *dir_;
    int error_;
    const struct dirent *entry_;
    std::string path_;
    std::vector<std::string> others_;  // the names that are no regular file
    bool noting_;                      // others_ is still all of them
};

// Whether a file, directory or link named path exists.
bool path_exists(const char *path);

// Whether a listing read to its end in this run found path (its folder's
// path as listed, '/', its name) to be a regular file, so that no stat is
// needed to know it is no folder. False when no such listing tells.
bool listed_as_file(const char *path);
