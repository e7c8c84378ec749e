/*
 * Creates uniquely named directories and records their resolved paths, so that one exit handler
 * can delete them all.
 */
#include "tests/fuzz/fuzz.h"

#include <ftw.h>
#include <unistd.h>
#include <vector>

namespace fuzz {
namespace {

std::vector<std::string> &dirs()
{
    static std::vector<std::string> d;
    return d;
}

int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
    // A failed removal is ignored, and the 0 keeps the walk going.
    std::remove(path);
    return 0;
}

void remove_all()
{
    // Contents go before their directory, and links are removed, not followed.
    for (const std::string &d : dirs())
        nftw(d.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string private_dir(const char *prefix)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    char *real = realpath(tmpl.c_str(), nullptr);
    FUZZ_CHECK(real != nullptr);
    std::string path = real;
    std::free(real);
    // This dirs() call builds the list before the handler is registered, so at exit the handler
    // runs before the list is destroyed.
    if (dirs().empty())
        std::atexit(remove_all);
    dirs().push_back(path);
    return path;
}

}  // namespace fuzz
