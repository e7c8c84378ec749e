// Drawing with libchafa: the picture fitted into the request's box of cells,
// in the mode detect chose, with the terminal's own sequences where
// libchafa's database knows them and its fallback ones for the rest.
#include "viewer/image.h"

#include <chafa.h>
#include <algorithm>
#include <vector>

namespace viewer {

namespace {

// The sequences of the terminal env describes, every mode's included.
ChafaTermInfo *sequences(const char *const *env)
{
    std::vector<gchar *> list;
    for (const char *const *e = env; e && *e; ++e)
        list.push_back(const_cast<gchar *>(*e));
    list.push_back(nullptr);
    ChafaTermDb *db = chafa_term_db_get_default();
    ChafaTermInfo *info = chafa_term_db_detect(db, list.data());
    ChafaTermInfo *fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(info, fallback);
    chafa_term_info_unref(fallback);
    return info;
}

}  // namespace

void clear(const terminal &t, std::FILE *out)
{
    if (t.m == mode::none)
        return;
    if (t.m == mode::kitty)
        std::fputs("\033_Ga=d\033\\", out);
    std::fputs("\033[H\033[2J", out);
}

bool draw(const image &img, const request &r, const terminal &t, std::FILE *out)
{
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() < std::size_t(img.width) * img.height * 4)
        return false;
    if (t.m == mode::none)
        return true;
    dims cells = fit_cells(r, img.width, img.height);
    ChafaCanvasConfig *config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, cells.width, cells.height);
    chafa_canvas_config_set_cell_geometry(config, r.cell_w, r.cell_h);
    ChafaPixelMode pixels = CHAFA_PIXEL_MODE_SYMBOLS;
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    switch (t.m) {
    case mode::kitty: pixels = CHAFA_PIXEL_MODE_KITTY; break;
    case mode::iterm: pixels = CHAFA_PIXEL_MODE_ITERM2; break;
    case mode::sixels: pixels = CHAFA_PIXEL_MODE_SIXELS; break;
    case mode::none:
    case mode::truecolor: break;
    case mode::colors256: colours = CHAFA_CANVAS_MODE_INDEXED_240; break;
    case mode::colors16: colours = CHAFA_CANVAS_MODE_INDEXED_16; break;
    }
    chafa_canvas_config_set_pixel_mode(config, pixels);
    chafa_canvas_config_set_canvas_mode(config, colours);
    // The symbols the chafa program uses by default.
    ChafaSymbolMap *symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                          CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_work_factor(config, 0.5f);
    // As the chafa program does: contrast stretching for 16 colours only.
    chafa_canvas_config_set_preprocessing_enabled(config, t.m == mode::colors16);

    // Processor time counts every thread. A terminal's worth of symbol cells
    // costs least on two (one more thread's start and its stack, and the
    // drawing takes half as long as on one); pixel modes, with a cell's
    // worth of pixels a cell to scale and encode, keep a few more busy.
    chafa_set_n_threads(std::min(pixels == CHAFA_PIXEL_MODE_SYMBOLS ? 2 : 4, chafa_get_n_threads()));
    ChafaCanvas *canvas = chafa_canvas_new(config);
    bool ok = canvas != nullptr;
    if (ok) {
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, img.rgba.data(), img.width,
                                     img.height, img.width * 4);
        ChafaTermInfo *info = sequences(t.env);
        GString *text = chafa_canvas_print(canvas, info);
        std::fwrite(text->str, 1, text->len, out);
        // Plain colours again, and the caption on a line of its own.
        std::fputs(pixels == CHAFA_PIXEL_MODE_SYMBOLS ? "\033[0m\n" : "\n", out);
        g_string_free(text, TRUE);
        chafa_term_info_unref(info);
        chafa_canvas_unref(canvas);
    }
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_unref(config);
    return ok;
}

}  // namespace viewer
