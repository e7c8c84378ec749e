#include "platform/dirlist.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/dbcs.h"

// path with each '\' that is a character of its own turned into '/'.
static std::string native(const char *path)
{
    std::string s(path);
    for (std::size_t i = 0; i < s.size(); i += dbcs::char_len(s.c_str() + i))
        if (s[i] == '\\')
            s[i] = '/';
    return s;
}

dir_list::dir_list(const char *path) : dir_(opendir(*path ? native(path).c_str() : ".")), entry_{} {}

dir_list::~dir_list()
{
    if (dir_)
        closedir(dir_);
}

const dir_entry *dir_list::next()
{
    if (!dir_)
        return nullptr;
    const struct dirent *d = readdir(dir_);
    if (!d)
        return nullptr;
    std::size_t len = std::strlen(d->d_name);
    if (len >= sizeof entry_.name)
        len = sizeof entry_.name - 1;
    std::memcpy(entry_.name, d->d_name, len);
    entry_.name[len] = 0;
    // Where the listing does not tell, or the entry is a link, stat says
    // what it leads to; a dangling link is no directory.
    if (d->d_type == DT_DIR)
        entry_.is_dir = true;
    else if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
        struct stat st;
        entry_.is_dir = fstatat(dirfd(dir_), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else
        entry_.is_dir = false;
    return &entry_;
}

bool path_exists(const char *path)
{
    struct stat st;
    return lstat(native(path).c_str(), &st) == 0;
}
