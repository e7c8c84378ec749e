// GIF through giflib: the first frame only, on the logical screen, its rows
// averaged down as they are read (interlaced ones too).
#include "viewer/image.h"

#include <algorithm>

#include <gif_lib.h>

namespace viewer {

namespace {

// Feeds a GIF's records from an open stdio file to giflib until the first image comes up.
// Extensions met on the way can set the transparent index. The image's indices are then turned row
// by row into RGBA at their place on the logical screen and handed to a shrinker, which is
// finished into the output once reading stops. A frame that breaks off still counts as decoded if
// at least one row arrived. After the open succeeds, each way out closes the giflib handle.
int read_file(GifFileType *g, GifByteType *buf, int n)
{
    return int(std::fread(buf, 1, std::size_t(n), static_cast<std::FILE *>(g->UserData)));
}

// The transparent index a Graphic Control extension gives, or -1.
int transparent_index(const GifByteType *ext)
{
    // The first byte is the block's length, so the fields start at ext[1]: bytes 4, 1, 0, 0, 7
    // give 7, while a clear low bit in ext[1] gives -1.
    return ext[0] >= 4 && (ext[1] & 1) ? ext[4] : -1;
}

}  // namespace

bool decode_gif(const source &src, const request &r, image &out, std::string &why)
{
    int err = 0;
    GifFileType *g = DGifOpen(src.file, read_file, &err);
    if (!g) {
        why = GifErrorString(err) ? GifErrorString(err) : "not a GIF";
        return false;
    }
    int transparent = -1;
    bool ok = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR)
            break;
        if (type == TERMINATE_RECORD_TYPE) {
            // Set by hand so that the message built at done has an error to name.
            g->Error = D_GIF_ERR_NO_IMAG_DSCR;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext)
                transparent = transparent_index(ext);
            // The remaining sub-blocks must be read through before the next record can be asked
            // for.
            while (ext)
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR)
                    goto done;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g) == GIF_ERROR)
            break;
        {
            const GifImageDesc &f = g->Image;
            // Without a screen size the frame's far edge serves: Left 10 and Width 100 give 110.
            int sw = g->SWidth > 0 ? g->SWidth : f.Left + f.Width;
            int sh = g->SHeight > 0 ? g->SHeight : f.Top + f.Height;
            if (sw <= 0 || sh <= 0 || f.Width <= 0 || f.Height <= 0) {
                g->Error = D_GIF_ERR_WRONG_RECORD;
                break;
            }
            const ColorMapObject *map = f.ColorMap ? f.ColorMap : g->SColorMap;
            out.full_width = sw;
            out.full_height = sh;
            dims size = shrink_size(sw, sh, pixels_needed(r, sw, sh));
            // The frame's row of indices, the screen's row, the shrinker.
            if (!within_budget(std::uint64_t(sw), std::uint64_t(sh), std::uint64_t(f.Width) + shrink_bytes(sw, size),
                               why)) {
                DGifCloseFile(g, &err);
                return false;
            }
            shrinker s(sw, sh, size.width, size.height);
            std::vector<GifPixelType> line(std::size_t(f.Width));
            std::vector<std::uint8_t> rgba(std::size_t(sw) * 4, 0);
            // Rows of the screen outside the frame stay transparent.
            s.add_clear_rows(0, std::min(f.Top, sh));
            s.add_clear_rows(f.Top + f.Height, sh);
            // For a height of 10 the passes read rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            int rows = 0;
            for (int pass = 0; pass < (f.Interlace ? 4 : 1) && g->Error == 0; ++pass)
                for (int i = f.Interlace ? start[pass] : 0; i < f.Height;
                     i += f.Interlace ? step[pass] : 1) {
                    if (DGifGetLine(g, line.data(), f.Width) == GIF_ERROR)
                        goto drawn;
                    if (out_of_time()) {
                        out.damage = too_slow;
                        goto drawn;
                    }
                    std::fill(rgba.begin(), rgba.end(), 0);
                    for (int x = 0; x < f.Width; ++x) {
                        int sx = f.Left + x, c = line[x];
                        // Skipped pixels keep the zeros of the fill above, so they stay fully
                        // transparent.
                        if (sx >= sw || c == transparent)
                            continue;
                        std::uint8_t *p = &rgba[std::size_t(sx) * 4];
                        // An index beyond the colour map comes out opaque black.
                        if (map && c < map->ColorCount) {
                            p[0] = map->Colors[c].Red;
                            p[1] = map->Colors[c].Green;
                            p[2] = map->Colors[c].Blue;
                        }
                        p[3] = 255;
                    }
                    s.add_row(f.Top + i, rgba.data());
                    ++rows;
                }
        drawn:
            // A damaged frame is drawn as far as it was read.
            ok = rows > 0;
            if (ok)
                s.finish(out);
            // A time-out noted earlier keeps its own message.
            if (ok && g->Error && out.damage.empty())
                out.damage = g->Error == D_GIF_ERR_READ_FAILED ? "cut short" : "damaged";
            // Time ran out before any row was added. Returning here keeps that reason from being
            // replaced at done.
            if (!ok && !out.damage.empty()) {
                why = too_slow;
                DGifCloseFile(g, &err);
                return false;
            }
        }
        break;
    }
done:
    // The text is taken before the close, which frees g.
    if (!ok)
        why = GifErrorString(g->Error) ? GifErrorString(g->Error) : "damaged GIF";
    DGifCloseFile(g, &err);
    return ok;
}

}  // namespace viewer
