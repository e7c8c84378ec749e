// The key decoder over arbitrary byte streams, read the way INKEY reads
// them: nothing is read after the stream has run dry, what is handed back is
// the last bytes read, no sequence reads past its bound, and what comes out
// is a byte, an extended key or nothing.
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
    byte_input in{next, &s};
    while (in.holding() || s.pos < s.size) {
        bool fresh = !in.holding();
        s.dry = false;
        int first = in.next(0);
        std::size_t before = s.pos;
        int key = decode_key(first, in);
        FUZZ_CHECK(s.pos - before <= seq_string_max + 2);
        FUZZ_CHECK(key == -1 || (key >= 0 && key <= 0xFF) || (key > key_ext && key <= key_ext + 0xFF));
        if (first != 0x1B)
            FUZZ_CHECK(key == first && s.pos == before && !in.holding());
        FUZZ_CHECK(in.n >= 0 && in.n <= 2);
        if (in.holding() && fresh) {
            // Handed back: the last bytes read, in order.
            FUZZ_CHECK(s.pos - before >= std::size_t(in.n));
            for (int i = 0; i < in.n; ++i)
                FUZZ_CHECK(in.back[i] == data[s.pos - std::size_t(in.n) + std::size_t(i)]);
        }
    }
    return 0;
}
