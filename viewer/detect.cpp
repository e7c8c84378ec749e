// The drawing mode from the environment, as terminal programs tell who they
// are: TERM, COLORTERM and the variables kitty, iTerm2, WezTerm, foot,
// mlterm, tmux and screen set. MARKVIEW_GRAPHICS overrides.
#include "viewer/image.h"

#include <cstring>
#include <string_view>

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

// The colours symbols can use. Inside a multiplexer only what it says of
// itself counts (TERM, COLORTERM), not the variables of the terminal around it.
mode colours(const char *const *envp, bool multiplexed)
{
    const char *term = get(envp, "TERM"), *colorterm = get(envp, "COLORTERM");
    const char *program = multiplexed ? nullptr : get(envp, "TERM_PROGRAM");
    if (is(colorterm, "truecolor") || is(colorterm, "24bit") || has(term, "direct") ||
        has(term, "truecolor") || has(term, "24bit"))
        return mode::truecolor;
    if (!multiplexed &&
        (get(envp, "KITTY_WINDOW_ID") || is(term, "xterm-kitty") || is(term, "xterm-ghostty") ||
         is(term, "wezterm") || begins(term, "foot") || is(program, "iTerm.app") ||
         is(program, "WezTerm") || is(program, "vscode")))
        return mode::truecolor;
    if (has(term, "256color") || is(program, "Apple_Terminal") || begins(term, "mlterm") ||
        (!multiplexed && get(envp, "VTE_VERSION")) || get(envp, "TMUX"))
        return mode::colors256;
    return mode::colors16;
}

}  // namespace

mode detect(const char *const *envp)
{
    const char *term = get(envp, "TERM");
    // A multiplexer passes no pictures through unless set up to: symbols.
    bool multiplexed = get(envp, "TMUX") || get(envp, "STY") || begins(term, "screen") || begins(term, "tmux");
    const char *forced = get(envp, "MARKVIEW_GRAPHICS");
    if (is(forced, "kitty"))
        return mode::kitty;
    if (is(forced, "iterm"))
        return mode::iterm;
    if (is(forced, "sixels"))
        return mode::sixels;
    if (is(forced, "symbols") || multiplexed)
        return colours(envp, multiplexed);
    if (is(term, "xterm-kitty") || get(envp, "KITTY_WINDOW_ID") || is(term, "xterm-ghostty"))
        return mode::kitty;
    if (is(get(envp, "TERM_PROGRAM"), "iTerm.app") || is(get(envp, "LC_TERMINAL"), "iTerm2") ||
        is(get(envp, "TERM_PROGRAM"), "WezTerm") || is(term, "wezterm"))
        return mode::iterm;
    if (begins(term, "foot") || begins(term, "mlterm") || get(envp, "MLTERM"))
        return mode::sixels;
    return colours(envp, false);
}

const char *mode_name(mode m)
{
    switch (m) {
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
