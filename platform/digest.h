// A 128-bit digest that names a thing by its bytes: quick (about a
// gigabyte a second), well spread, and not meant to withstand anyone who
// crafts a collision on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A digest of a sequence of pieces: where one piece ends and the next
// begins counts, so "ab", "c" and "a", "bc" differ.
struct digest {
    std::uint64_t a, b;  // the two lanes
    std::uint64_t pieces;
};

// A new digest, of nothing yet.
void digest_start(digest &d);

// Takes in s as the next piece.
void digest_add(digest &d, std::string_view s);

// Ends the digest and returns it as 32 lower-case hex digits.
std::string digest_hex(digest &d);
