#include "platform/dirlist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// The listings read to their end: for each folder as it was listed, the
// names in it that are no regular file (folders, links, and any the listing
// did not say), sorted. A listing with more of them than this is not kept.
std::unordered_map<std::string, std::vector<std::string>> whole_listings;
constexpr std::size_t others_kept = 4096;

// A folder's path as whole_listings keys it: without the '/' that may end
// it ("f/" is "f"), but for the root's.
std::string_view folder_key(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}  // namespace

dir_list::dir_list(const char *path)
    : dir_(opendir(*path ? path : ".")), error_(dir_ ? 0 : errno), entry_(nullptr), path_(folder_key(path)),
      noting_(dir_)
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
    if (!noting_)
        return entry_ ? entry_->d_name : nullptr;
    if (!entry_) {
        std::sort(others_.begin(), others_.end());
        whole_listings[path_] = std::move(others_);
        noting_ = false;
    } else if (entry_->d_type != DT_REG) {
        others_.emplace_back(entry_->d_name);
        noting_ = others_.size() <= others_kept;
        if (!noting_)
            others_ = {};
    }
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

bool dir_list::is_link() const
{
    if (!entry_)
        return false;
    if (entry_->d_type != DT_UNKNOWN)
        return entry_->d_type == DT_LNK;
    struct stat st;
    return fstatat(dirfd(dir_), entry_->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool path_exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

bool listed_as_file(const char *path)
{
    if (whole_listings.empty())
        return false;
    const char *slash = std::strrchr(path, '/');
    // The folder as a listing names it: "" for the current one, else what
    // comes before the last '/'.
    std::string_view dir = !slash ? "" : folder_key(std::string_view(path, std::size_t(slash - path + 1)));
    std::string_view name = slash ? slash + 1 : path;
    if (name.empty() || name == "." || name == "..")
        return false;
    // Names come a folder at a time: the last folder looked up is kept.
    static std::string last_dir;
    static const std::vector<std::string> *last = nullptr;
    if (!last || dir != last_dir) {
        auto found = whole_listings.find(std::string(dir));
        if (found == whole_listings.end())
            return false;
        last_dir = dir;
        last = &found->second;
    }
    return !std::binary_search(last->begin(), last->end(), name,
                               [](std::string_view a, std::string_view b) { return a < b; });
}
