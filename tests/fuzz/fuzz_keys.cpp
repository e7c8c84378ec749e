// The key decoder over arbitrary byte streams, read the way INKEY reads
// them: every key takes at least one byte that was not read before, nothing
// is read after the stream has run dry, a byte handed back is the last one
// read, and what comes out is a byte, an extended key or nothing.
#include <cstddef>
#include <cstdint>

#include "platform/inkey.h"
#include "tests/fuzz/fuzz.h"

namespace {

struct stream {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
    bool dry;  // the last call found nothing
};

int next(void *ctx, int timeout_ms)
{
    auto *s = static_cast<stream *>(ctx);
    FUZZ_CHECK(!s->dry);      // no second wait once a wait has come up empty
    FUZZ_CHECK(timeout_ms >= 0);  // a byte of a sequence never waits for ever
    if (s->pos == s->size) {
        s->dry = true;
        return -1;
    }
    return s->data[s->pos++];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    stream s{data, size, 0, false};
    int held = -1;
    while (held >= 0 || s.pos < s.size) {
        int first = held >= 0 ? held : data[s.pos++];
        std::size_t before = s.pos;
        s.dry = false;
        held = -2;
        int key = decode_key(first, next, &s, &held);
        FUZZ_CHECK(s.pos - before <= 40);
        FUZZ_CHECK(key == -1 || (key >= 0 && key <= 0xFF) || (key > key_ext && key <= key_ext + 0xFF));
        if (first != 0x1B)
            FUZZ_CHECK(key == first && s.pos == before && held == -1);
        FUZZ_CHECK(held >= -1 && held <= 0xFF);
        if (held >= 0) {
            // Handed back: the last byte read, and one was read.
            FUZZ_CHECK(s.pos > before && held == data[s.pos - 1]);
        }
    }
    return 0;
}
