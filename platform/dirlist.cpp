#include "platform/dirlist.h"

#include <string>
#include <sys/stat.h>

#include "platform/charset.h"

// path with each '\' that is a character of its own turned into '/'.
static std::string native(const char *path)
{
    std::string s(path);
    for (std::size_t i = 0; i < s.size(); i += charset::char_len(s.c_str() + i))
        if (s[i] == '\\')
            s[i] = '/';
    return s;
}

dir_list::dir_list(const char *path) : dir_(opendir(*path ? native(path).c_str() : ".")), entry_(nullptr) {}

dir_list::~dir_list()
{
    if (dir_)
        closedir(dir_);
}

const char *dir_list::next()
{
    entry_ = dir_ ? readdir(dir_) : nullptr;
    return entry_ ? entry_->d_name : nullptr;
}

bool dir_list::is_dir() const
{
    if (!entry_)
        return false;
    // Where the listing does not tell, or the entry is a link, stat says
    // what it leads to; a dangling link is no directory.
    switch (entry_->d_type) {
    case DT_DIR:
        return true;
    case DT_UNKNOWN:
    case DT_LNK: {
        struct stat st;
        return fstatat(dirfd(dir_), entry_->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    default:
        return false;
    }
}

bool path_exists(const char *path)
{
    struct stat st;
    return lstat(native(path).c_str(), &st) == 0;
}
