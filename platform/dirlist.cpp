#include "platform/dirlist.h"

#include <cerrno>
#include <sys/stat.h>

dir_list::dir_list(const char *path) : dir_(opendir(*path ? path : ".")), error_(dir_ ? 0 : errno), entry_(nullptr)
{
}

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
    return lstat(path, &st) == 0;
}
