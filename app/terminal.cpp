// What the terminal says of itself, for the default viewer's runs: asked
// once before the review, handed on in their environment as
// MARKVIEW_GRAPHICS, MARKVIEW_CELL and MARKVIEW_PASSTHROUGH, each only when
// the user has not set it.
#include "app/markview.h"

#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/inkey.h"
#include "platform/termquery.h"

extern char **environ;

namespace {

term_facts facts;
bool learned;        // facts hold what the terminal said
bool cell_of_size;   // the cell comes from the terminal's size in pixels
int size_fd = -1;    // the terminal, for its size
std::vector<std::string> env_text;
std::vector<char *> env;

}  // namespace

void learn_terminal(int in_fd, int out_fd)
{
    if (learned)
        return;
    learned = true;
    term_asks asks;
    asks.graphics = !std::getenv("MARKVIEW_GRAPHICS");
    asks.cell = !std::getenv("MARKVIEW_CELL");
    asks.passthrough = !std::getenv("MARKVIEW_PASSTHROUGH");
    std::string typed;
    facts = term_ask(in_fd, out_fd, environ, asks, typed);
    inkey_unread(typed);
    size_fd = out_fd;
    winsize ws{};
    cell_of_size = asks.cell && ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
                   ws.ws_xpixel / ws.ws_col == facts.cell_w && ws.ws_ypixel / ws.ws_row == facts.cell_h;
}

char *const *viewer_env()
{
    if (!learned)
        return environ;
    // The cell follows the terminal's size in pixels, which a change of
    // font changes.
    winsize ws{};
    if (cell_of_size && ioctl(size_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        ws.ws_xpixel / ws.ws_col > 0 && ws.ws_ypixel / ws.ws_row > 0) {
        facts.cell_w = ws.ws_xpixel / ws.ws_col;
        facts.cell_h = ws.ws_ypixel / ws.ws_row;
    }
    env_text.clear();
    if (!facts.graphics.empty())
        env_text.push_back("MARKVIEW_GRAPHICS=" + facts.graphics);
    if (facts.cell_w > 0)
        env_text.push_back("MARKVIEW_CELL=" + std::to_string(facts.cell_w) + "x" + std::to_string(facts.cell_h));
    if (facts.passthrough)
        env_text.push_back("MARKVIEW_PASSTHROUGH=tmux");
    env.clear();
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    for (auto &t : env_text)
        env.push_back(t.data());
    env.push_back(nullptr);
    return env.data();
}
