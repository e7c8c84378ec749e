// The bounds of one picture's work: the pixels a file may declare and the
// bytes its decoding may hold, asked by every decoder before it allocates.
#include "viewer/image.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

namespace viewer {

std::uint64_t max_pixels()
{
    // libheif's own bound, as large as any camera's picture and then some.
    static const std::uint64_t limit = [] {
        std::uint64_t n = std::uint64_t(1) << 28;
        if (const char *v = std::getenv("MARKVIEW_MAX_PIXELS"); v && *v >= '1' && *v <= '9') {
            char *end = nullptr;
            unsigned long long asked = std::strtoull(v, &end, 10);
            if (*end == '\0' && asked < (std::uint64_t(1) << 40))
                n = asked;
        }
        return n;
    }();
    return limit;
}

bool within_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes, std::string &why)
{
    // Sides beyond 2^31 are no picture's; their product could overflow.
    if (width > (std::uint64_t(1) << 31) || height > (std::uint64_t(1) << 31) || width * height > max_pixels()) {
        why = "too large: over " + std::to_string(max_pixels()) + " pixels";
        return false;
    }
    if (bytes > max_bytes) {
        why = "too large: would take " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
        return false;
    }
    return true;
}

namespace {

// Processor time, every thread's: what a picture costs the machine, however
// loaded it is.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double started = 0;  // the program's start, unless restart_clock said otherwise

}  // namespace

void restart_clock() { started = cpu_seconds(); }

namespace {

double allowance_start = -1;  // processor time at start_allowance(), -1 before

}  // namespace

void start_allowance()
{
    allowance_start = cpu_seconds();
    allow_threads(1);
}

void allow_threads(int threads)
{
    if (allowance_start < 0)
        return;
    // What one thread may take; the threads meant to make a picture faster
    // must not make it late.
    constexpr double each = 1.9;
    double left = each * std::max(threads, 1) - (cpu_seconds() - allowance_start);
    itimerval t{};
    left = std::max(left, 0.001);
    t.it_value.tv_sec = time_t(left);
    t.it_value.tv_usec = suseconds_t((left - double(t.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_PROF, &t, nullptr);
}

bool out_of_time()
{
    // Drawing what was read takes well under the rest of two seconds.
    return cpu_seconds() - started >= 1.5;
}

std::uint64_t shrink_bytes(std::uint64_t src_width, dims out)
{
    std::uint64_t pixels = std::uint64_t(out.width) * std::uint64_t(out.height);
    // Kept as it comes (the view at 100%, a small picture): the rows alone.
    if (std::uint64_t(out.width) >= src_width)
        return pixels * 4;
    // A source row and the output column of each source pixel; the sums,
    // the picture and its turned copy.
    return src_width * 8 + pixels * 24;
}

}  // namespace viewer
