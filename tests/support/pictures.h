// Small pictures of every format the viewer draws, made here: for its tests,
// and for the check of the installed package on a fresh machine.
#pragma once

#include <string>

namespace pictures {

// A DNG as a camera writes one, in small: the first directory a JPEG
// preview, turned a quarter right (orientation 6), the raw CFA data in a
// sub-directory.
std::string make_dng(const std::string &jpeg);

// Writes two.EXT for every format into dir: 64 x 32, the left half red, the
// right half blue (the DNG's preview, turned, stands 32 x 64), with
// ImageMagick's convert. Returns "", or what went wrong.
std::string make_two(const std::string &dir);

}  // namespace pictures
