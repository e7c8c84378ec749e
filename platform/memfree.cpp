/*
 * Reads how much memory is available by parsing the kernel's meminfo text, and falls back to
 * counting free pages when that parse yields 0.
 */
#include "platform/memfree.h"

#include <cstdio>
#include <unistd.h>

std::uint64_t meminfo_available(std::string_view meminfo)
{
    constexpr std::string_view key = "MemAvailable:";
    for (std::size_t at = 0; at < meminfo.size();) {
        std::size_t end = meminfo.find('\n', at);
        std::string_view line = meminfo.substr(at, end == std::string_view::npos ? end : end - at);
        // Moved on before the tests below, so that continue cannot meet the same line again.
        at = end == std::string_view::npos ? meminfo.size() : end + 1;
        if (line.substr(0, key.size()) != key)
            continue;
        std::size_t i = key.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::uint64_t kb = 0;
        std::size_t digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 15; ++i, ++digits)
            kb = kb * 10 + std::uint64_t(line[i] - '0');
        // At most 14 digits pass, so kb * 1024 stays under 2^57 and cannot overflow; "12 MB" or a
        // line cut short gives 0.
        if (digits == 0 || digits == 15 || line.substr(i) != " kB")
            return 0;
        return kb * 1024;
    }
    return 0;
}

std::uint64_t memory_available()
{
    if (std::FILE *f = std::fopen("/proc/meminfo", "re")) {
        char text[8192];
        std::size_t n = std::fread(text, 1, sizeof text, f);
        std::fclose(f);
        if (std::uint64_t bytes = meminfo_available(std::string_view(text, n)))
            return bytes;
    }
    // sysconf gives -1 for a value it does not know, hence the signed tests before the casts.
    long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
}
