// Pictures made at test time for the viewer's tests, where ImageMagick and
// exiftool cannot make them: a camera's DNG in small, a JPEG with an EXIF
// block where it is wanted, a HEIF file turned by its own properties.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pictures {

// A DNG as a camera writes one, in small: a 64 x 32 sensor of Canon's, its
// raw CFA data (RGGB, 16 bits) with the red sites lit on the left half and
// the blue ones on the right, standing as orientation o says. With a
// preview, that JPEG is the first directory and the raw data a
// sub-directory; without, the first directory is the raw data.
std::string make_dng(const std::string &preview, int o = 6);

// jpeg with an EXIF block saying orientation o right after its SOI marker,
// after an XMP block when xmp_first.
std::string with_orientation(const std::string &jpeg, int o, bool xmp_first = false);

// A HEIF file (as ImageMagick writes one) whose primary item is turned and
// mirrored by irot and imir properties, in the order given: each a box
// type and its one byte (irot: quarter turns anticlockwise; imir: 0 mirrors
// left to right, 1 top to bottom).
std::string with_transforms(const std::string &heif, const std::vector<std::pair<std::string, int>> &props);

// Writes two.EXT for every format the viewer draws into dir: png, jpg, gif,
// webp, tiff, bmp, heic and avif with ImageMagick's convert, 64 x 32, the
// left half red, the right half blue; and dng, that JPEG as its preview.
// Returns "", or what went wrong.
std::string make_two(const std::string &dir);

}  // namespace pictures
