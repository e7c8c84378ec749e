// Double-byte (Shift-JIS) characters: the one rule that every routine walking
// text by characters uses.
#pragma once

namespace dbcs {

// Whether c can begin a two-byte character.
constexpr bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The bytes the character at s takes: 2 for a lead byte followed by another
// byte, 1 for any other byte (a lead byte at the very end included), 0 at the
// terminating NUL.
constexpr int char_len(const char *s)
{
    auto c = static_cast<unsigned char>(s[0]);
    if (c == 0)
        return 0;
    return is_lead(c) && s[1] != 0 ? 2 : 1;
}

}  // namespace dbcs
