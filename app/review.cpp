#include "app/markview.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "app/ahead.h"
#include "app/journal.h"
#include "platform/handles.h"
#include "platform/inkey.h"
#include "platform/process.h"
#include "platform/safename.h"
#include "platform/tty.h"

const char help_msg[] =
    "CR : mark the file\nSPACE : unmark the file\np : previous file\nn : next file\nESC : quit\n"
    "CTRL-G : name and position (from 0)\nCTRL-L : show the file again\n! : shell\n"
    "CTRL-C : abort, print nothing\n"
    "Right, Down : next file\nLeft, Up : previous file\nHome, End : first, last file\n"
    "PgDn, PgUp : 10 files on, back\nCTRL-Z : suspend\nq : quit, as ESC\n"
    "z : 100% around the middle, or whole again\nShift+arrows : move the 100% view\n";

// The extended keys the review acts on, as nain's keys: key_ext plus the
// scan code. Any other extended key is its scan code, as on the PC.
static int extended_key(int code)
{
    switch (code) {
    case scan::RIGHT: case scan::DOWN: case scan::LEFT: case scan::UP:
    case scan::HOME: case scan::END: case scan::PGDN: case scan::PGUP:
    case scan::S_RIGHT: case scan::S_DOWN: case scan::S_LEFT: case scan::S_UP:
        return key_ext + code;
    }
    return code;
}

// The terminal for writing, or -1 when there is none. Kept off the standard
// handles: with handle 1 closed, the terminal must not become our standard
// output.
static int tty_out()
{
    static int fd = -2;
    if (fd == -2)
        fd = off_std_handles(open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY));
    return fd;
}

// The descriptor the viewer and the shell write their output to: the
// terminal, or handle 2 when there is none; never our own standard output,
// which belongs to the list.
static int console_fd() { return tty_out() >= 0 ? tty_out() : 2; }

const char *viewer_file() { return vpic_file ? vpic_file : vpic; }

// The review of the default viewer at a terminal has the terminal's
// alternate screen, as less has: its pictures never reach the scrollback,
// and the shell's screen comes back as it was, for the shell of '!' too.
static bool alt_screen;

int show_file(const char *name)
{
    std::vector<const char *> argv = viewer_words(name);
    const char *file = viewer_file();
    int err = spawn_wait(file, argv.data(), console_fd(), viewer_env());
    if (err < 0)
        std::fprintf(stderr, "%s: %s: %s\n", myname ? myname : "markview", safe_name(file).c_str(),
                     std::strerror(errno));
    return err;
}

int do_system(const char *s)
{
    if (*s)
        return shell_command(s, console_fd());
    // Only for a person at the terminal: keys from a pipe must never reach a
    // shell, nor a shell read the rest of the pipe as commands.
    const char *prog = myname ? myname : "markview";
    int tty = open_key_terminal();
    if (tty < 0) {
        std::fprintf(stderr, "%s: no terminal for !\n", prog);
        return -1;
    }
    if (alt_screen)
        tty_alt_screen(tty_out(), false);
    int status = shell_interactive(tty, "(markview: type exit to return to the review)\n");
    if (status < 0)
        std::fprintf(stderr, "%s: %s: cannot run: %s\n", prog, safe_name(interactive_shell()).c_str(),
                     std::strerror(errno));
    if (alt_screen)
        tty_alt_screen(tty_out(), true);
    close(tty);
    return status;
}

// '!': the shell, with MARKVIEW_FILE naming the file under review for its
// commands (exiftool "$MARKVIEW_FILE"); afterwards the variable is as it was.
static void shell_for(const char *name)
{
    const char *was = std::getenv("MARKVIEW_FILE");
    std::string saved = was ? was : "";
    setenv("MARKVIEW_FILE", name, 1);
    do_system("");
    if (was)
        setenv("MARKVIEW_FILE", saved.c_str(), 1);
    else
        unsetenv("MARKVIEW_FILE");
}

// The status line: while a key is awaited at a terminal, one line on it says
// where the review stands. It starts at the first column, has no newline
// and is wiped (carriage return, erase to the end of the line) before
// anything else is written or run, so it never scrolls, never leaves debris
// and never reaches a file.
static std::string status_text;  // the line last shown
static bool status_on;           // whether it is on the terminal now

static void write_tty(const std::string &s)
{
    if (write(tty_out(), s.data(), s.size()) < 0) {
        // A terminal that has gone away: the review ends at the next key.
    }
}

static const char wipe[] = "\r\033[K";

// The terminal's width in columns; 80 when it does not say.
static int tty_columns()
{
    winsize ws{};
    if (ioctl(tty_out(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Always the position, the mark (a marked file's in reverse video), how
// many files are marked, +RAW for a RAW file and its picture, 100% while
// zoomed; then the key hints, all of them, when the whole name fits beside
// them (or, once, what the journal found); then as much of the name as fits.
static void status_show(const flist *cur, std::size_t idx, std::size_t size, std::size_t picked, bool zoomed)
{
    // The last column is left free: writing there makes some terminals wrap.
    int room = tty_columns() - 1;
    if (room <= 0)
        return;
    std::string line = "[" + std::to_string(idx + 1) + "/" + std::to_string(size) + "] ";
    std::size_t mark_at = line.size();
    line += cur->mark ? "marked" : "unmarked";
    std::size_t mark_end = line.size();
    line += "  " + std::to_string(picked) + " picked  ";
    if (cur->raw)
        line += "+RAW  ";
    if (zoomed)
        line += "100%  ";
    const std::string keys = "Enter mark  Space unmark  n/p  Esc done  ? help  ";
    int width = name_width(cur->name);
    if (!journal_note.empty()) {
        // The first showing after a resume says so, in place of the hints.
        line += journal_note + "  ";
        journal_note.clear();
    } else if (int(line.size() + keys.size()) + width <= room)
        line += keys;
    if (line.size() > std::size_t(room))
        line.resize(std::size_t(room));
    else
        line += fit_name(cur->name, room - int(line.size()));
    if (cur->mark && mark_at < line.size()) {
        line.insert(std::min(mark_end, line.size()), "\033[m");
        line.insert(mark_at, "\033[7m");
    }
    status_text = line;
    status_on = true;
    write_tty(wipe + status_text);
}

// After a stop the terminal may show anything: the line is shown again.
static void status_again()
{
    if (status_on)
        write_tty(wipe + status_text);
}

static void status_clear()
{
    if (!status_on)
        return;
    write_tty(wipe);
    status_on = false;
}

// Files that PgDn and PgUp move over.
static constexpr std::size_t page = 10;

// Shows file k, for the terminal as it is now; fresh: by a viewer run now,
// whatever was kept for it.
static void draw(std::size_t k, bool fresh = false)
{
    inkey_drawing();
    if (fresh)
        ahead_redraw(k);
    else
        ahead_show(k);
}

// How far Shift with an arrow moves the view at 100%: a tenth of the
// picture, in thousandths.
static constexpr int view_step = 100;

// The view at 100% moved by (dx, dy), kept within the picture. Returns
// whether it moved.
static bool move_view(int dx, int dy)
{
    if (!viewer_view.zoomed)
        return false;
    view was = viewer_view;
    viewer_view.x = std::clamp(viewer_view.x + dx, 0, 1000);
    viewer_view.y = std::clamp(viewer_view.y + dy, 0, 1000);
    return !(viewer_view == was);
}

int nain(flist *list, std::size_t size, std::size_t start)
{
    // An empty list ends the review before it begins, with no key read and
    // the terminal never touched.
    if (size == 0)
        return 0;
    inkey_open();
    inkey_on_resume(status_again);
    // A hangup or SIGTERM ends the review, a viewer awaited too.
    spawn_stop_when(inkey_signal);
    bool status = isatty(0) && tty_out() >= 0;
    // What the terminal says of itself is asked on the alternate screen, so
    // that a terminal that shows a query leaves no trace of it; the answers
    // come where the keys do, when they come from this very terminal.
    struct screen_session {
        explicit screen_session(bool on)
        {
            alt_screen = on;
            if (!on)
                return;
            tty_alt_screen(tty_out(), true);
            if (keys_from_person()) {
                key_mode keys;
                learn_terminal(0, tty_out());
            }
        }
        ~screen_session()
        {
            if (alt_screen)
                tty_alt_screen(tty_out(), false);
            alt_screen = false;
        }
    } screen(status && default_viewer);
    // Runs ahead serve a person at the terminal; keys from a pipe see every
    // file shown as it comes.
    struct ahead_session {
        ahead_session(flist *list, std::size_t size, bool on)
        {
            ahead_open(list, size, on ? ahead_files() : 0, console_fd());
        }
        ~ahead_session() { ahead_close(); }
    } ahead(list, size, status);
    // At a terminal, a change of its size while a key is awaited shows the
    // status line again, and the default viewer's picture, at the new size.
    if (status)
        inkey_redraws();
    // --ahead=0 asks for every file drawn, as it comes.
    bool typing_ahead = ahead_asked != 0;
    std::size_t idx = start < size ? start : 0;
    std::size_t picked = 0;  // files marked
    for (std::size_t i = 0; i < size; ++i)
        picked += list[i].mark != 0;
    int quit_flag = 0;
    while (quit_flag == 0 && idx < size) {
        flist *cur = &list[idx];
        int done = 0;
        // Keys already typed move on without drawing the files they pass.
        bool shown = false;
        while (done == 0) {
            if (!shown && !(typing_ahead && key_waiting())) {
                draw(idx);
                shown = true;
            }
            if (status && !(typing_ahead && key_waiting()))
                status_show(cur, idx, size, picked, viewer_view.zoomed);
            int ch = INKEY();
            if (ch == 0)  // an extended key: its scan code follows
                ch = extended_key(INKEY());
            status_clear();
            int was = cur->mark;
            switch (ch) {
            case 0x03:
                return -1;
            case 0x07:
                std::fprintf(stderr, "%s %zu/%zu\n", safe_name(cur->name).c_str(), idx, size);
                break;
            case '\r':
            case '\n':
                cur->mark = 1;
                ++idx;
                done = 1;
                break;
            case ' ':
                cur->mark = 0;
                ++idx;
                done = 1;
                break;
            case 'n':
            case key_ext + scan::RIGHT:
            case key_ext + scan::DOWN:
                ++idx;
                done = 1;
                break;
            case 'p':
            case key_ext + scan::LEFT:
            case key_ext + scan::UP:
                if (idx > 0) {
                    --idx;
                    done = 1;
                }
                break;
            case key_ext + scan::HOME:
                idx = 0;
                done = 1;
                break;
            case key_ext + scan::END:
                idx = size - 1;
                done = 1;
                break;
            case key_ext + scan::PGDN:
                if (idx + 1 < size) {
                    idx = size - 1 - idx > page ? idx + page : size - 1;
                    done = 1;
                }
                break;
            case key_ext + scan::PGUP:
                if (idx > 0) {
                    idx = idx > page ? idx - page : 0;
                    done = 1;
                }
                break;
            case 0x1A:
                // Ctrl-Z: to the shell that runs the job, and back on fg;
                // only for a person at the terminal the shell reads.
                if (status && keys_from_person() && tty_suspend()) {
                    ahead_drop();
                    draw(idx);
                    shown = true;
                }
                break;
            case 0x1B:
            case 'q':
                done = 1;
                quit_flag = 1;
                break;
            case '!':
                shell_for(cur->name);
                ahead_drop();
                draw(idx);
                shown = true;
                break;
            case 0x0C:
                draw(idx, true);
                shown = true;
                break;
            case 'z':
                // At 100% around the middle, or whole again; from file to
                // file it stays as it is until z again.
                if (!default_viewer) {
                    std::fprintf(stderr, "%s: zoom needs the default viewer\n", myname ? myname : "markview");
                    break;
                }
                viewer_view = view{!viewer_view.zoomed};
                draw(idx);
                shown = true;
                break;
            case key_ext + scan::S_RIGHT:
            case key_ext + scan::S_LEFT:
            case key_ext + scan::S_DOWN:
            case key_ext + scan::S_UP:
                if (move_view(ch == key_ext + scan::S_RIGHT  ? view_step
                              : ch == key_ext + scan::S_LEFT ? -view_step
                                                             : 0,
                              ch == key_ext + scan::S_DOWN ? view_step
                              : ch == key_ext + scan::S_UP ? -view_step
                                                           : 0)) {
                    draw(idx);
                    shown = true;
                }
                break;
            case '?':
            case 'h':
                std::fputs(help_msg, stderr);
                break;
            case key_redraw:
                // Resized, or back from a stop that took the alternate
                // screen away: what the terminal showed is drawn again.
                if (alt_screen) {
                    draw(idx);
                    shown = true;
                }
                break;
            default:
                break;
            }
            picked = picked - std::size_t(was != 0) + std::size_t(cur->mark != 0);
            journal_record(std::size_t(cur - list), cur->mark, idx);
            if (idx >= size)
                quit_flag = 1;
        }
    }
    return 0;
}
