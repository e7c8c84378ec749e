// The response-file reader over arbitrary file contents: every file of a
// size that fits gives a vector whose words are the file's words exactly,
// and nothing stays open.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/sizes.h"
#include "startup/entry.h"
#include "tests/fuzz/fuzz.h"

namespace {

const char prog[] = "/opt/my tools/markview";
std::string list;  // the response file

int lowest_free_fd()
{
    int fd = open("/dev/null", O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    return fd;
}

bool ref_sep(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The words the file should give: carriage returns dropped, the text ended
// by a Ctrl-Z or a NUL, words split at blanks, tabs and newlines.
std::vector<std::string> words_of(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> words{prog};
    std::string w;
    for (std::size_t i = 0; i < size && data[i] != 0x1A && data[i] != 0; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\r')
            continue;
        if (ref_sep(c)) {
            if (!w.empty())
                words.push_back(w);
            w.clear();
        } else
            w += c;
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

// The bytes of text in the file: carriage returns dropped, up to a Ctrl-Z.
std::size_t text_bytes(const std::uint8_t *data, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i)
        n += data[i] != '\r';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    list = fuzz::private_dir("respfuzz") + "/list";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, data, size) == ssize_t(size));
    close(fd);

    int free_fd = lowest_free_fd();
    const char *msg = "unset";
    const char *detail = "unset";
    char **v = load_respfile(prog, list.c_str(), &msg, &detail);
    FUZZ_CHECK(lowest_free_fd() == free_fd);
    std::vector<std::string> want = words_of(data, size);
    if (!sizes::fits(std::strlen(prog) + text_bytes(data, size) + 2, 1) ||
        !sizes::fits(want.size() + 1, sizes::ptr_bytes)) {
        FUZZ_CHECK(v == nullptr);
        FUZZ_CHECK(msg == list.c_str() && detail && std::strcmp(detail, "too big") == 0);
        return 0;
    }
    FUZZ_CHECK(v != nullptr && msg == nullptr && detail == nullptr);
    std::size_t n = 0;
    for (; v[n]; ++n) {
        FUZZ_CHECK(n < want.size());
        FUZZ_CHECK(want[n] == v[n]);
    }
    FUZZ_CHECK(n == want.size());
    std::free(v[0]);
    std::free(v);
    return 0;
}
