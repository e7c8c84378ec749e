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

}  // namespace pictures
