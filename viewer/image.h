// The default viewer's pieces: a picture is sniffed, decoded into one small
// image no bigger than the drawing needs, turned upright and drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/ioctl.h>

namespace viewer {

// What the file's first bytes say it is.
enum class kind { unknown, jpeg, png, gif, webp, tiff, bmp, heif, avif, raw };

// The caption's word for a kind ("JPEG image").
const char *kind_name(kind k);

// kind of the file whose first bytes are head[0..n).
kind sniff(const unsigned char *head, std::size_t n);

// Pixels the drawing can use: the picture is fitted into a box of
// cols x rows cells, each cell_w x cell_h pixels.
struct request {
    int cols = 80, rows = 22;
    int cell_w = 8, cell_h = 16;  // the terminal's cell, for the aspect ratio
    int px_w = 4, px_h = 8;       // pixels of the picture that one cell shows
    double zoom = 10;             // a picture is enlarged at most this much
    bool full = false;            // decoded at its own size, for a view of part of it
    int centre_x = 500, centre_y = 500;  // that view's centre, thousandths of the upright picture
    int orientation = 0;          // not 0: the picture's, whatever it says (a RAW file's preview)
};

struct dims {
    int width = 0, height = 0;
};

// The cells a picture of w x h pixels covers when fitted into the request's box.
dims fit_cells(const request &r, int w, int h);

// The pixels a picture of w x h must be decoded to at least, for the drawing
// to lose nothing: never more than w x h, and all of them for a full request.
dims pixels_needed(const request &r, int w, int h);

// What the camera recorded of a shot, as the file says it; empty or 0 where
// it says nothing.
struct shot {
    std::string time;          // as EXIF writes it, "2025:06:01 14:03:07"
    std::string make, model;
    double exposure = 0;       // seconds
    double fnumber = 0;
    double focal_length = 0;   // millimetres
    unsigned iso = 0;
};

// The caption's words for s, in order, those it does not know left out:
// "2025-06-01 14:03:07", "NIKON D750", "1/250 s", "f/2.8", "ISO 400", "56 mm".
std::vector<std::string> shot_words(const shot &s);

// A decoded picture: RGBA rows, width * 4 bytes each, and the orientation
// (EXIF numbering, 1 = upright) still to be applied.
struct image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    int orientation = 1;
    int full_width = 0, full_height = 0;  // the picture's own size, as stored
    viewer::shot shot;
    std::string damage;  // when drawn as far as it could be read: "cut short", "damaged"
    bool cut = false;  // for a full request, only the part its view shows (stored_view) was kept
};

// What an EXIF block says: its payload from "Exif\0\0" on (JPEG's APP1,
// HEIF's Exif item past its offset), or a bare TIFF header (PNG's eXIf,
// WebP's EXIF chunk).
struct exif_data {
    int orientation = 1;  // 1..8
    viewer::shot shot;
};
exif_data read_exif(const unsigned char *data, std::size_t n);

// The bounds of one picture's work. Every decoder asks before it allocates
// for a picture, with the size the file declares and the bytes the
// decoding will hold for it: no more than max_pixels() pixels (2^28, or
// MARKVIEW_MAX_PIXELS) and max_bytes bytes. Refused, why says so. Where a
// decoder goes over rows or reads its file in steps it asks out_of_time()
// between them, and stops once the processor time allowed is spent.
inline constexpr std::uint64_t max_bytes = std::uint64_t(192) << 20;
std::uint64_t max_pixels();
bool within_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes, std::string &why);
bool out_of_time();
// The time allowed counts from the program's start, or from here on.
void restart_clock();
inline constexpr const char *too_slow = "took too long";

// The bytes a shrinker to out holds, beside a row of src_width RGBA pixels.
std::uint64_t shrink_bytes(std::uint64_t src_width, dims out);

// A source to decode: a stream positioned at the start and, for decoders that
// want the whole file at hand (WebP, HEIF, RAW, and TIFF for LibRaw's
// question), its bytes, read into memory.
struct source {
    std::FILE *file = nullptr;
    std::size_t size = 0;
    const unsigned char *bytes = nullptr;  // size bytes, when read
};

// Each decoder fills out with at most a few times the pixels pixels_needed
// asks for (the JPEG's DCT scale, a whole number of source rows a pixel) or,
// failing, returns false with the reason in why.
bool decode_jpeg(const source &src, const request &r, image &out, std::string &why);
bool decode_png(const source &src, const request &r, image &out, std::string &why);
bool decode_gif(const source &src, const request &r, image &out, std::string &why);
bool decode_webp(const source &src, const request &r, image &out, std::string &why);
bool decode_tiff(const source &src, const request &r, image &out, std::string &why);
bool decode_bmp(const source &src, const request &r, image &out, std::string &why);
bool decode_heif(const source &src, const request &r, image &out, std::string &why);
bool decode_raw(const source &src, const request &r, image &out, std::string &why);

// Whether a TIFF-shaped file is a camera's RAW file (LibRaw knows the camera).
bool is_camera_raw(const source &src);

// The decoder for k; false with why for a kind none decodes.
bool decode(kind k, const source &src, const request &r, image &out, std::string &why);

// img turned upright by its orientation; afterwards orientation is 1.
void orient(image &img);

// The pixels needed of a picture stored w x h that stands as orientation o
// says: judged on the picture as it will stand, in its stored rows and
// columns.
dims stored_need(const request &r, int w, int h, int o);

// Where the pixel at (x, y) of a picture stored w x h comes from, once it is
// turned upright by the orientation o: (*sx, *sy) of the stored picture.
void upright_source(int o, int w, int h, int x, int y, int *sx, int *sy);

// The view at 100% (zoom.cpp): a part of the picture drawn at its own size.
// The request r for the drawing becomes the one for such a view around
// (cx, cy), in thousandths of the upright picture's width and height: the
// picture decoded at its own size and drawn never enlarged.
request zoom_request(const request &r, int cx, int cy);

// A part of a picture: x, y its top left corner.
struct region {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of an upright picture of w x h that the box of a full request r
// shows around its centre: at most the box, whole cells of it where the
// picture is that large, kept within the picture.
region view_region(const request &r, int w, int h);

// The same part of the picture as it is stored, w x h, before the
// orientation o turns it: what a decoder that can leave the rest unread
// keeps (and then sets the image's cut).
region stored_view(const request &r, int w, int h, int o);

// Cuts img, decoded whole but not yet turned, to the part the view of the
// full request r shows, keeping its orientation to apply; nothing when a
// decoder has cut it already.
void zoom_in(image &img, const request &r);

// Averages source rows into a picture of out_w x out_h: each source pixel
// adds to the output pixel it falls in, in any order of rows, so that a
// decoder can hand over rows as it reads them, interlaced or bottom-up.
// Alpha is straight, in and out: colours are weighted by it.
class shrinker {
public:
    shrinker(int src_w, int src_h, int out_w, int out_h);
    // Adds source row y: src_w RGBA pixels.
    void add_row(int y, const std::uint8_t *rgba);
    // Adds the source rows from..to-1 as clear black: as add_row with a row
    // of zeros, without going over their pixels.
    void add_clear_rows(int from, int to);
    // The averaged picture (rows no source row reached are black).
    void finish(image &out);
    int out_width() const { return ow_; }
    int out_height() const { return oh_; }

private:
    std::uint32_t band_limit() const;  // rows an output row takes at most
    std::uint32_t *band(int y, int &oy);
    void write_row(int oy);
    int sw_, sh_, ow_, oh_;
    bool identity_;                     // same size: rows kept as they come
    std::vector<std::uint8_t> pixels_;  // the output
    std::vector<std::uint32_t> count_;  // source rows summed into each output row
    std::vector<std::uint32_t> left_;   // source rows each output row still awaits
    // Each output row's colours times alpha, and alpha, while it is summed.
    std::vector<std::vector<std::uint32_t>> sums_, spare_;
    std::vector<int> col_;              // output column of each source column
    std::vector<std::uint32_t> cols_;   // source columns of each output column
};

// Whether every pixel of img is opaque.
bool opaque(const image &img);

// in brought to exactly w x h pixels, each the average of the source area it
// covers, colours weighted by (straight) alpha.
void resize(const image &in, int w, int h, image &out);

// The output size for a shrinker over a src_w x src_h picture when at least
// need pixels are wanted: whole source pixels an output pixel.
dims shrink_size(int src_w, int src_h, dims need);

// The terminal's size in cells and pixels.
struct term_size {
    int cols = 80, rows = 24;
    int px_w = 0, px_h = 0;  // 0 when the terminal does not say
};

// The size from a terminal's window size (nullptr when no terminal answered),
// else from COLUMNS and LINES (both positive), else 80 x 24.
term_size pick_size(const struct winsize *ws, const char *columns, const char *lines);

// The size of the terminal the picture goes to.
term_size terminal_size();

// How the picture is drawn: a picture protocol, symbols in so many colours,
// or nothing at all (the caption alone, no escape sequence).
enum class mode { none, kitty, iterm, sixels, truecolor, colors256, colors16 };

const char *mode_name(mode m);

// Whether m sends the picture's pixels (kitty, iterm, sixels).
bool is_picture(mode m);

// What the environment says of the terminal the picture goes to.
struct terminal {
    mode m = mode::none;
    bool passthrough = false;    // pictures wrapped for tmux (MARKVIEW_PASSTHROUGH=tmux)
    int cell_w = 0, cell_h = 0;  // a cell in pixels (MARKVIEW_CELL), 0 when not said
    const char *const *env = nullptr;  // the environment, for the terminal's own sequences
};

// The terminal the environment describes: envp is a list of "NAME=value"
// strings ending in a null pointer. MARKVIEW_GRAPHICS (symbols, sixels,
// kitty, iterm) overrides what the terminal says; values it does not know,
// here and in the other MARKVIEW_ variables, count as unset.
terminal detect(const char *const *envp);

// What the drawing can use on a terminal of size ts: its cells less two
// rows (the caption and markview's line), the cell's pixels from the
// terminal, else from t, else 10 x 20.
request request_for(const terminal &t, const term_size &ts);

// Readies the terminal for the next picture: the last one's pictures gone,
// the screen cleared, the cursor at the top left; nothing without a mode.
void clear(const terminal &t, std::FILE *out);

// Writes img to out for the terminal, fitted into r's box. Returns false
// when it could not be drawn.
bool draw(const image &img, const request &r, const terminal &t, std::FILE *out);

// The picture protocols of pictures.cpp. Each writes img, which has the
// cells' pixels already, over cells.width x cells.height cells from the
// cursor on, leaving the cursor where it was (kitty) or where the terminal
// puts it (iTerm2); with passthrough, through tmux to the terminal it runs in.
void write_kitty(const image &img, dims cells, bool passthrough, std::FILE *out);
void write_iterm(const image &img, dims cells, bool passthrough, std::FILE *out);

// The sixel sequence of img, whole: its palette of up to 256 colours made
// for it, then its bands.
std::string sixels(const image &img);

// Writes bytes of a picture's sequences to out: as they are, or with
// passthrough in tmux's wrapping (every ESC doubled), in pieces tmux takes.
void write_picture(std::string_view bytes, bool passthrough, std::FILE *out);

}  // namespace viewer
