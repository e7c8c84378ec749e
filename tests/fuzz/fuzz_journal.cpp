// The journal reader over arbitrary text: it never reads past the text,
// takes only whole lines, sets marks to 0 or 1 and a position within the
// list, reads its own valid part back the same, and treats a last line cut
// short as no damage.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal.h"
#include "tests/fuzz/fuzz.h"

namespace {

const std::string id = "0123456789abcdef0123456789abcdef";
constexpr std::int16_t untouched = 7;

struct reading {
    journal_replay r;
    std::vector<std::int16_t> marks;
};

reading read(std::string_view text, std::size_t size)
{
    std::vector<flist> list(size, flist{"x", untouched});
    reading got;
    got.r = journal_read(text, id, list.data(), size);
    for (const flist &f : list)
        got.marks.push_back(f.mark);
    return got;
}

bool same(const reading &a, const reading &b)
{
    return a.r.valid == b.r.valid && a.r.header == b.r.header && a.r.at == b.r.at && a.marks == b.marks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the list's size, 1 to 16; the rest is the text.
    std::size_t entries = data[0] % 16 + 1;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    reading got = read(text, entries);
    const journal_replay &r = got.r;

    FUZZ_CHECK(r.valid <= text.size());
    FUZZ_CHECK(r.valid == 0 || text[r.valid - 1] == '\n');
    FUZZ_CHECK(r.header || (r.valid == 0 && r.at == 0));
    FUZZ_CHECK(r.at <= entries);
    for (std::int16_t m : got.marks)
        FUZZ_CHECK(m == 0 || m == 1 || m == untouched);
    // Reading stopped at damage or at the end of the whole lines.
    std::size_t next_nl = text.find('\n', r.valid);
    FUZZ_CHECK(r.damaged || next_nl == std::string_view::npos);

    // The valid part alone reads the same, without damage.
    reading again = read(text.substr(0, r.valid), entries);
    FUZZ_CHECK(same(again, got) && !again.r.damaged);

    // The line after it cut short anywhere is no damage and changes nothing.
    if (r.header && next_nl != std::string_view::npos)
        for (std::size_t cut = r.valid; cut <= next_nl; cut += 1 + (next_nl - r.valid) / 8) {
            reading part = read(text.substr(0, cut), entries);
            FUZZ_CHECK(same(part, got) && !part.r.damaged);
        }
    return 0;
}
