// HEIC and AVIF pictures decoded for the drawing: decoders of HEVC (libde265)
// and AV1 (dav1d) that libheif hands its pictures to in place of its own.
// They turn the picture into RGB themselves, in integer arithmetic, where
// libheif's conversion took as long as a third of a phone photo's decoding;
// they use several threads; and they leave out the in-loop filters when the
// drawing averages so many pixels into one that the filters' work would not
// show.
#pragma once

#include <cstddef>
#include <cstdint>

#include <libheif/heif.h>

namespace viewer {

// The libheif functions the decoders need (libheif is loaded at run time).
struct heif_image_fns {
    decltype(&::heif_image_create) create = nullptr;
    decltype(&::heif_image_add_plane) add_plane = nullptr;
    decltype(&::heif_image_get_plane) get_plane = nullptr;
    decltype(&::heif_image_release) release = nullptr;
    decltype(&::heif_image_set_nclx_color_profile) set_nclx = nullptr;
};

// How the pictures decoded from now on are decoded.
struct heif_tuning {
    // Threads one picture's decoder may use, when it decodes in the thread
    // that tuned: libheif decodes the tiles of a grid in threads of its own,
    // side by side, and there each decoder keeps to its thread.
    int threads = 1;
    bool filters = true;     // false: deblocking, SAO, CDEF, loop restoration and film grain left out
    int matrix = -1;         // the file's colour matrix (nclx matrix_coefficients); -1: the stream's
    bool full_range = true;  // with matrix: the file's range
    unsigned most_pixels = 0;  // an AV1 frame larger than this is refused; 0: no bound
};

struct request;

// Whether the in-loop filters' work shows in a picture of w x h drawn for
// r: not where the drawing averages many pixels into each one it shows.
bool filters_show(const request &r, int w, int h);

// Hands the decoders to libheif through reg, once for the process. False when
// neither libde265 nor dav1d could be loaded: libheif decodes as before.
bool register_heif_codecs(const heif_image_fns &fns, decltype(&::heif_register_decoder_plugin) reg);

// Sets the tuning for the pictures decoded from now on; not while one is.
void tune_heif_codecs(const heif_tuning &t);

// A decoded picture's planes as a decoder hands them over: Y, Cb, Cr, each
// sample bits bits (8, or up to 16 in 16-bit words).
struct ycbcr {
    int width = 0, height = 0;
    int bits = 8;
    heif_chroma chroma = heif_chroma_420;  // 420, 422 or 444
    const std::uint8_t *plane[3] = {};
    std::ptrdiff_t stride[3] = {};
    int matrix = 2;  // nclx matrix_coefficients
    bool full_range = true;
};

// Writes the R, G and B planes for in (the same size, the same bits a
// sample) to rgb[0..2], rows stride[0..2] bytes apart. False, writing
// nothing, for the colour matrices derived from the primaries (12, 13),
// which are left to libheif.
bool ycbcr_to_rgb(const ycbcr &in, std::uint8_t *const rgb[3], const std::ptrdiff_t stride[3]);

// Writes the w pixels of one row to rgba from the rows of its planes: R, G,
// B and alpha (nullptr: opaque), each sample of 8 + shift[i] bits (in 16-bit
// words above 8). A pixel's word holds R, G, B and A in that order in memory.
void rgba_row(const std::uint8_t *const planes[4], const int shift[4], int w, std::uint32_t *rgba);

}  // namespace viewer
