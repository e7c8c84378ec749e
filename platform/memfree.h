// Memory the system can give a new process now: what is free and what the
// kernel would drop for it (the page cache, which a review of thousands of
// photos fills), not what is free alone.
#pragma once

#include <cstdint>
#include <string_view>

// The bytes the MemAvailable line of a Linux /proc/meminfo text gives, in
// kB there; 0 when it has no such line or the line is not a number.
std::uint64_t meminfo_available(std::string_view meminfo);

// The bytes available now: MemAvailable where the system says it, else the
// free pages; 0 when neither is known.
std::uint64_t memory_available();
