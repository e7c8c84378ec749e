// Drawing: the picture fitted into the request's box of cells, in the mode
// detect chose. Pictures are brought to the cells' pixels here and written
// by our own writers (pictures.cpp, sixels.cpp); symbols by libchafa, with
// the terminal's own sequences where libchafa's database knows them and
// its fallback ones for the rest.
#include "viewer/image.h"

#include <chafa.h>
#include <algorithm>
#include <string>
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
    // Kitty's pictures lie above the text: every one on the screen goes,
    // its pixels freed. Sixels are the cells' own, gone with the clearing.
    if (t.m == mode::kitty)
        write_picture("\033_Ga=d,d=A,q=2\033\\", t.passthrough, out);
    std::fputs("\033[H\033[2J", out);
}

bool draw(const image &img, const request &r, const terminal &t, std::FILE *out)
{
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() < std::size_t(img.width) * img.height * 4)
        return false;
    if (t.m == mode::none)
        return true;
    dims cells = fit_cells(r, img.width, img.height);
    if (is_picture(t.m)) {
        // The cells' pixels, as the picture covers them.
        image shown;
        resize(img, cells.width * r.cell_w, cells.height * r.cell_h, shown);
        if (t.m == mode::kitty)
            write_kitty(shown, cells, t.passthrough, out);
        else if (t.m == mode::iterm)
            write_iterm(shown, cells, t.passthrough, out);
        else
            write_picture(sixels(shown), t.passthrough, out);
        // The caption on a line of its own below, wherever the terminal left
        // its cursor (tmux does not know it moved at all): from the
        // picture's last row, one line down.
        std::fprintf(out, "\033[%d;1H\n", cells.height);
        return true;
    }
    ChafaCanvasConfig *config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, cells.width, cells.height);
    chafa_canvas_config_set_cell_geometry(config, r.cell_w, r.cell_h);
    ChafaCanvasMode colours = t.m == mode::colors256  ? CHAFA_CANVAS_MODE_INDEXED_240
                              : t.m == mode::colors16 ? CHAFA_CANVAS_MODE_INDEXED_16
                                                      : CHAFA_CANVAS_MODE_TRUECOLOR;
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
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
    // drawing takes half as long as on one).
    chafa_set_n_threads(std::min(2, chafa_get_n_threads()));
    ChafaCanvas *canvas = chafa_canvas_new(config);
    bool ok = canvas != nullptr;
    if (ok) {
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, img.rgba.data(), img.width,
                                     img.height, img.width * 4);
        ChafaTermInfo *info = sequences(t.env);
        GString *text = chafa_canvas_print(canvas, info);
        std::fwrite(text->str, 1, text->len, out);
        // Plain colours again, and the caption on a line of its own.
        std::fputs("\033[0m\n", out);
        g_string_free(text, TRUE);
        chafa_term_info_unref(info);
        chafa_canvas_unref(canvas);
    }
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_unref(config);
    return ok;
}

}  // namespace viewer
