// Making the phone photos: ImageMagick's plasma at half the size, enlarged
// (a full-size plasma is noise, twice a phone photo's bytes), coded by
// ImageMagick through libheif; the tiles put together by the tests' helper.
#include "bench/phone_photos.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/heif_grid.h"

namespace {

// Builds one lossless source image in the caller's directory, then derives a plain HEIC, an AVIF
// and a set of tile files from it through shell commands. The tiles are read back into memory in
// order and joined into the second HEIC; the source and the tiles are deleted along the way, so a
// successful run leaves the three photos.
bool shell(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

}  // namespace

std::string slurp(const std::string &path)
{
    std::string s;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

bool make_phone_photos(const std::string &dir, phone_photos &out, std::string &why)
{
    const std::string source = dir + "/phone.png", q = " -quality 60 ";
    out.heic = dir + "/phone.heic";
    out.tiled = dir + "/tiled.heic";
    out.avif = dir + "/phone.avif";
    if (!shell("convert -seed 29 -size 2016x1512 plasma:fractal -resize '4032x3024!' '" + source + "'") ||
        !shell("convert '" + source + "'" + q + "'" + out.heic + "'") ||
        !shell("convert '" + source + "'" + q + "'" + out.avif + "'") ||
        !shell("convert '" + source + "' -background gray -extent 4096x3072 -crop 512x512 +repage" + q + "'" + dir +
               "/tile-%02d.heic'")) {
        why = "ImageMagick's convert could not make the phone photos";
        return false;
    }
    std::remove(source.c_str());
    std::vector<std::string> tiles;
    for (int i = 0; i < 48; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/tile-%02d.heic", i);
        tiles.push_back(slurp(dir + name));
        std::remove((dir + name).c_str());
    }
    std::string grid = heif_grid::make(tiles, 8, 6, 4032, 3024);
    // An empty grid leaves f null, so it takes the same failure path as a file that cannot be
    // opened.
    std::FILE *f = grid.empty() ? nullptr : std::fopen(out.tiled.c_str(), "wb");
    bool written = f && std::fwrite(grid.data(), 1, grid.size(), f) == grid.size();
    // fclose stands first so that the file is closed even after a short write, and an error in
    // flushing buffered bytes counts as failure.
    if (f)
        written = std::fclose(f) == 0 && written;
    if (!written) {
        why = "cannot put the tiled HEIC together";
        return false;
    }
    return true;
}
