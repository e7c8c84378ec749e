// What the terminal says of itself when asked: whether it draws kitty's
// graphics or sixels, how big its cells are in pixels, and, inside tmux,
// whether tmux passes pictures on to the terminal around it. Asked once,
// before a review, for the viewer's runs (runs ahead have no terminal to ask).
//
// The queries, written together, the last one answered by every terminal of
// the VT100 line, so that its answer says all the others have come:
//
//	ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ESC \    kitty's graphics query:
//	                                 ESC _ G i=31;OK ESC \ when it draws them
//	ESC [ 16 t     the cell's size:  ESC [ 6 ; height ; width t
//	ESC [ c        primary device attributes: ESC [ ? class ; attr ... c,
//	               attribute 4 for sixels
//
// Inside tmux each goes wrapped in its passthrough (ESC P tmux; ... ESC \,
// every ESC inside doubled) to the terminal around it, whose answers come
// back as they are; that any come back shows the passthrough works, as does
// `tmux show -gv allow-passthrough` saying on. Inside GNU screen no
// picture goes through: only the cell's size is asked. The Linux console,
// which would show kitty's query as text, is not sent it.
#pragma once

#include <string>
#include <string_view>

// Where the program runs, as the environment tells: TMUX, or a TERM of
// tmux's, is tmux; STY, or a TERM of screen's, is GNU screen.
enum class term_host { plain, tmux, screen };
term_host host_of(const char *const *envp);

// What is to be learned.
struct term_asks {
    bool graphics = false;     // the picture protocol
    bool cell = false;         // the cell's size
    bool passthrough = false;  // tmux's passthrough
};

// What the answers said, so far.
struct term_heard {
    bool answered = false;   // the device attributes came: every answer is in
    bool any = false;        // some answer came
    bool kitty = false;      // kitty's query came back OK
    bool sixels = false;     // the device attributes hold 4
    int cell_w = 0, cell_h = 0;  // the cell's size, when told
};

// The queries to write for asks at host, every one followed by the device
// attributes' request; empty when nothing is to be asked of the terminal.
std::string term_queries(const term_asks &asks, term_host host);

// Takes the escape sequence kind ('[' CSI, '_' APC, 'P' DCS, ']' OSC, ...,
// as platform/escseq reads them) with text (a CSI's bytes after ESC [, its
// final byte last; a string's bytes before its terminator) into heard.
// Returns whether it is a terminal's answer; false for a key's sequence,
// which is to be kept for the keys.
bool term_answer(int kind, std::string_view text, term_heard &heard);

// What was learned, as the viewer's environment says it.
struct term_facts {
    std::string graphics;        // "kitty", "sixels", "symbols"; empty: not learned
    int cell_w = 0, cell_h = 0;  // one cell in pixels
    bool passthrough = false;    // tmux passes kitty and sixel output on
};

// Asks the terminal: writes the queries to out_fd, reads the answers from
// in_fd (the same terminal, in key mode) until every one is in or about
// 100 ms have passed with none; an answer begun is read to its end. Inside
// tmux, runs `tmux show -gv allow-passthrough` meanwhile. The cell's size
// comes from out_fd's size in pixels when it has one, else from the answer,
// else it is 10x20. Whatever else arrives meanwhile (keys typed) goes, as it
// came, into typed.
term_facts term_ask(int in_fd, int out_fd, const char *const *envp, const term_asks &asks, std::string &typed);

// The facts that heard gives for asks at host, the cell's size from
// winsize_cell (w, h; 0 when the terminal does not say) first; tmux_on: tmux
// said its passthrough is on. iterm: the environment names a terminal that
// draws iTerm2's pictures, which no answer tells.
term_facts term_decide(const term_asks &asks, term_host host, const term_heard &heard, int winsize_w,
                       int winsize_h, bool tmux_on, bool iterm);

// The time the terminal has to begin answering.
inline constexpr int term_deadline_ms = 100;
