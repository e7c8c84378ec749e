// Pictures made at test time for the viewer's tests, where ImageMagick and
// exiftool cannot make them: a camera's DNG in small, a JPEG with an EXIF
// block where it is wanted, a HEIF file turned by its own properties.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pictures {

// A DNG as a camera writes one, in small: a w x h sensor of Canon's, its
// raw CFA data (RGGB, 16 bits) with the red sites lit on the left half and
// the blue ones on the right, standing as orientation o says. With a
// preview, that JPEG is the first directory and the raw data a
// sub-directory; without, the first directory is the raw data.
std::string make_dng(const std::string &preview, int o = 6, unsigned w = 64, unsigned h = 32);

// jpeg with an EXIF block saying orientation o right after its SOI marker,
// after an XMP block when xmp_first.
std::string with_orientation(const std::string &jpeg, int o, bool xmp_first = false);

// A HEIF file (as ImageMagick writes one) whose primary item is turned and
// mirrored by irot and imir properties, in the order given: each a box
// type and its one byte (irot: quarter turns anticlockwise; imir: 0
// exchanges top and bottom, 1 left and right).
std::string with_transforms(const std::string &heif, const std::vector<std::pair<std::string, int>> &props);

// Files that declare more than they hold, as an attacker writes them.

// jpeg with its frame header saying w x h.
std::string with_jpeg_size(const std::string &jpeg, unsigned w, unsigned h);

// A PNG's signature, header of w x h RGB pixels and the start of its data.
std::string png_declaring(unsigned w, unsigned h);

// A TIFF of w x h RGB pixels, one row a strip, every strip the same row.
std::string tiff_of_one_strip(unsigned w, unsigned h);

// A GIF whose one frame of w x h pixels is an LZW bomb: each code the last
// string and one pixel more, a few bits for thousands of pixels.
std::string gif_bomb(unsigned w, unsigned h);

// A HEIF file whose primary picture is a grid of n x n tiles, each of them
// the one picture of heif (as ImageMagick writes a small one, 128 x 128).
std::string heif_grid(const std::string &heif, unsigned n);

// Writes two.EXT for every format the viewer draws into dir: png, jpg, gif,
// webp, tiff, bmp, heic and avif with ImageMagick's convert, 64 x 32, the
// left half red, the right half blue; and dng, that JPEG as its preview.
// Returns "", or what went wrong.
std::string make_two(const std::string &dir);

}  // namespace pictures
