// The phone photos the benches time: 12 megapixels (4032 x 3024) of one
// plasma, as a HEIC of one picture, as a HEIC of 512 x 512 tiles (8 x 6, the
// right and bottom ones cropped, as phones store them) and as an AVIF.
// About 1.8 MB each, as phones write them at this size.
#pragma once

#include <string>

struct phone_photos {
    std::string heic, tiled, avif;  // their paths
};

// Makes the photos in dir with ImageMagick; false, with why, when it cannot.
bool make_phone_photos(const std::string &dir, phone_photos &out, std::string &why);

// The bytes of the file at path, empty when it cannot be read.
std::string slurp(const std::string &path);
