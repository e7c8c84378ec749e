// How to draw, from the environment alone. What markview learned from the
// terminal comes first (MARKVIEW_GRAPHICS, MARKVIEW_PASSTHROUGH,
// MARKVIEW_CELL); then libchafa's terminal database, which knows what TERM,
// COLORTERM, TERM_PROGRAM and their kin say of the colours and pictures a
// terminal takes; then what the database does not know yet: the variables
// kitty, Ghostty, iTerm2, WezTerm, mlterm and VS Code set. A terminal that
// says it is dumb, or says nothing, gets no escape sequence at all.
#include "viewer/image.h"

#include <chafa.h>
#include <cstring>
#include <string_view>
#include <vector>

namespace viewer {

namespace {

// The value of name in envp, or nullptr.
const char *get(const char *const *envp, std::string_view name)
{
    for (; envp && *envp; ++envp)
        if (std::strncmp(*envp, name.data(), name.size()) == 0 && (*envp)[name.size()] == '=')
            return *envp + name.size() + 1;
    return nullptr;
}

bool has(const char *v, std::string_view part) { return v && std::string_view(v).find(part) != std::string_view::npos; }
bool begins(const char *v, std::string_view head) { return v && std::string_view(v).substr(0, head.size()) == head; }
bool is(const char *v, std::string_view what) { return v && what == v; }

// What libchafa's database makes of the environment: the colours of symbols
// and the picture protocol, as the chafa program reads them from the
// sequences it finds.
struct known {
    mode colours = mode::colors16;
    mode pixels = mode::none;
};

known from_database(const char *const *envp)
{
    // The database wants a list it may not change, and one without our
    // own variables would do as well; a copy of the pointers is enough.
    std::vector<gchar *> env;
    for (const char *const *e = envp; e && *e; ++e)
        env.push_back(const_cast<gchar *>(*e));
    env.push_back(nullptr);
    ChafaTermInfo *info = chafa_term_db_detect(chafa_term_db_get_default(), env.data());
    auto all = [&](std::initializer_list<ChafaTermSeq> seqs) {
        for (ChafaTermSeq s : seqs)
            if (!chafa_term_info_have_seq(info, s))
                return false;
        return true;
    };
    known k;
    if (all({CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT, CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT,
             CHAFA_TERM_SEQ_SET_COLOR_BG_DIRECT}))
        k.colours = mode::truecolor;
    else if (all({CHAFA_TERM_SEQ_SET_COLOR_FGBG_256, CHAFA_TERM_SEQ_SET_COLOR_FG_256,
                  CHAFA_TERM_SEQ_SET_COLOR_BG_256}))
        k.colours = mode::colors256;
    if (all({CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1}))
        k.pixels = mode::kitty;
    else if (all({CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE}))
        k.pixels = mode::iterm;
    else if (all({CHAFA_TERM_SEQ_BEGIN_SIXELS, CHAFA_TERM_SEQ_END_SIXELS}))
        k.pixels = mode::sixels;
    chafa_term_info_unref(info);
    return k;
}

// "WxH", each a number of pixels from 1 to 999; else 0 x 0.
dims cell_from(const char *v)
{
    int n[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        int digits = 0;
        for (; v && *v >= '0' && *v <= '9' && digits < 3; ++v, ++digits)
            n[i] = n[i] * 10 + (*v - '0');
        if (digits == 0 || n[i] == 0 || !v || *v != (i == 0 ? 'x' : '\0'))
            return {};
        ++v;
    }
    return {n[0], n[1]};
}

}  // namespace

terminal detect(const char *const *envp)
{
    terminal t;
    t.env = envp;
    t.passthrough = is(get(envp, "MARKVIEW_PASSTHROUGH"), "tmux");
    dims cell = cell_from(get(envp, "MARKVIEW_CELL"));
    t.cell_w = cell.width;
    t.cell_h = cell.height;

    const char *term = get(envp, "TERM"), *colorterm = get(envp, "COLORTERM");
    const char *program = get(envp, "TERM_PROGRAM");
    // Inside a multiplexer what it says of itself counts (TERM, COLORTERM),
    // not the variables of the terminal it was started in, and pictures go
    // through only when markview found the way.
    bool multiplexed = get(envp, "TMUX") || get(envp, "STY") || begins(term, "screen") || begins(term, "tmux");
    known k = from_database(envp);
    mode colours = k.colours, pixels = multiplexed ? mode::none : k.pixels;
    if (is(colorterm, "24bit") || has(term, "direct") || has(term, "truecolor") || has(term, "24bit"))
        colours = mode::truecolor;
    if (!multiplexed) {
        bool kitty = get(envp, "KITTY_WINDOW_ID") || is(term, "xterm-ghostty");
        bool iterm = is(program, "iTerm.app") || is(get(envp, "LC_TERMINAL"), "iTerm2");
        bool wezterm = is(program, "WezTerm") || is(term, "wezterm");
        if (kitty || iterm || wezterm || is(program, "vscode") || begins(term, "foot"))
            colours = mode::truecolor;
        if (kitty)
            pixels = mode::kitty;
        else if ((iterm || wezterm) && pixels != mode::kitty)
            pixels = mode::iterm;
        else if (pixels == mode::none && (get(envp, "MLTERM") || begins(term, "mlterm")))
            pixels = mode::sixels;
    }

    const char *forced = get(envp, "MARKVIEW_GRAPHICS");
    if (is(forced, "kitty"))
        t.m = mode::kitty;
    else if (is(forced, "iterm"))
        t.m = mode::iterm;
    else if (is(forced, "sixels"))
        t.m = mode::sixels;
    else if (is(forced, "symbols"))
        t.m = colours;
    else if (!term || !*term || is(term, "dumb"))
        t.m = mode::none;
    else
        t.m = pixels != mode::none ? pixels : colours;
    return t;
}

bool is_picture(mode m) { return m == mode::kitty || m == mode::iterm || m == mode::sixels; }

const char *mode_name(mode m)
{
    switch (m) {
    case mode::none: return "none";
    case mode::kitty: return "kitty";
    case mode::iterm: return "iterm";
    case mode::sixels: return "sixels";
    case mode::truecolor: return "truecolor";
    case mode::colors256: return "256";
    case mode::colors16: return "16";
    }
    return "?";
}

}  // namespace viewer
