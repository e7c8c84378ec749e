// Tiled HEIF files, as phones write their photos: the picture cut into tiles
// of one size (512 x 512 on most phones), each coded on its own, and a grid
// item that lays them out in rows and crops the right and bottom edges.
// ImageMagick and heif-enc write single pictures only, so the tests and the
// benches make the tiles with them and put the grid together here.
#pragma once

#include <string>
#include <vector>

namespace heif_grid {

// The bytes of a HEIF file whose primary picture is a grid of columns x rows
// tiles showing width x height pixels. tiles: the bytes of one HEIF file a
// tile (each one picture, HEVC or AV1, all the same size), row by row.
// thumbnail: when not empty, a HEIF file of one picture, stored as the
// grid's thumbnail. "" when a file is not such a HEIF file, or the tiles do
// not cover the picture.
std::string make(const std::vector<std::string> &tiles, int columns, int rows, int width, int height,
                 const std::string &thumbnail = "");

}  // namespace heif_grid
