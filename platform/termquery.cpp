#include "platform/termquery.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/escseq.h"
#include "platform/handles.h"
#include "platform/process.h"

namespace {

constexpr char ESC = 0x1B;
const char kitty_query[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
const char cell_query[] = "\033[16t";
const char attributes_query[] = "\033[c";

// How long the device attributes may take once another answer has come.
constexpr int answers_ms = 1000;

const char *get(const char *const *envp, std::string_view name)
{
    for (; envp && *envp; ++envp)
        if (std::strncmp(*envp, name.data(), name.size()) == 0 && (*envp)[name.size()] == '=')
            return *envp + name.size() + 1;
    return nullptr;
}

bool begins(const char *v, std::string_view head) { return v && std::string_view(v).substr(0, head.size()) == head; }

// seq wrapped in tmux's passthrough: ESC P tmux; with every ESC doubled, ESC \.
std::string wrapped(std::string_view seq)
{
    std::string s = "\033Ptmux;";
    for (char c : seq) {
        if (c == ESC)
            s += ESC;
        s += c;
    }
    return s + "\033\\";
}

// The numbers of a CSI's parameters p ("62;4;22"), each at most 99999; an
// empty one is 0. False when p holds anything but digits and ';'.
bool numbers(std::string_view p, int *n, int room, int *count)
{
    *count = 0;
    int v = 0;
    for (std::size_t i = 0;; ++i) {
        if (i == p.size() || p[i] == ';') {
            if (*count < room)
                n[*count] = v;
            ++*count;
            v = 0;
            if (i == p.size())
                return true;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (v < 10000)
                v = v * 10 + (p[i] - '0');
        } else
            return false;
    }
}

// Kitty's answer to the query: "G" keys "," ... ";" message, with i=31.
bool kitty_ok(std::string_view t)
{
    if (t.empty() || t[0] != 'G')
        return false;
    std::size_t semi = t.find(';');
    if (semi == std::string_view::npos)
        return false;
    std::string_view keys = t.substr(1, semi - 1);
    bool ours = false;
    while (!keys.empty()) {
        std::size_t comma = keys.find(',');
        ours = ours || keys.substr(0, comma) == "i=31";
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    }
    return ours && t.substr(semi + 1) == "OK";
}

}  // namespace

term_host host_of(const char *const *envp)
{
    const char *term = get(envp, "TERM"), *tmux = get(envp, "TMUX");
    if ((tmux && *tmux) || begins(term, "tmux"))
        return term_host::tmux;
    if (get(envp, "STY") || begins(term, "screen"))
        return term_host::screen;
    return term_host::plain;
}

std::string term_queries(const term_asks &asks, term_host host)
{
    std::string q;
    bool graphics = asks.graphics && host != term_host::screen;
    if (graphics)
        q += kitty_query;
    if (asks.cell)
        q += cell_query;
    if (!graphics && !asks.cell && !(asks.passthrough && host == term_host::tmux))
        return {};
    q += attributes_query;
    if (host != term_host::tmux)
        return q;
    // Each sequence wrapped apart, as tmux passes on one at a time.
    std::string all;
    for (std::size_t at = 0; at < q.size();) {
        std::size_t next = q.find(ESC, at + 1);
        // Kitty's query ends in ESC \, which is not the start of another.
        while (next != std::string::npos && q[next + 1] == '\\')
            next = q.find(ESC, next + 2);
        if (next == std::string::npos)
            next = q.size();
        all += wrapped(std::string_view(q).substr(at, next - at));
        at = next;
    }
    return all;
}

bool term_answer(int kind, std::string_view t, term_heard &heard)
{
    switch (kind) {
    case '_':
        heard.kitty = heard.kitty || kitty_ok(t);
        heard.any = true;
        return true;
    case 'P': case ']': case '^': case 'X':  // strings no key sends
        heard.any = true;
        return true;
    case '[':
        break;
    default:
        return false;
    }
    if (t.empty())
        return false;
    char final_byte = t.back();
    std::string_view params = t.substr(0, t.size() - 1);
    int n[3], count;
    if (params.substr(0, 1) == "?" && final_byte == 'c') {
        // The class, then one number for each thing the terminal can do.
        int attrs[64];
        if (numbers(params.substr(1), attrs, 64, &count))
            for (int i = 1; i < count && i < 64; ++i)
                heard.sixels = heard.sixels || attrs[i] == 4;
        heard.answered = heard.any = true;
        return true;
    }
    if (final_byte == 't') {  // no key ends so: a report of the window's
        if (numbers(params, n, 3, &count) && count == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
            heard.cell_h = n[1];
            heard.cell_w = n[2];
        }
        heard.any = true;
        return true;
    }
    if (params.substr(0, 1) == "?" || params.substr(0, 1) == ">" || params.substr(0, 1) == "=") {
        heard.any = true;  // a private answer to some other program's query
        return true;
    }
    return false;
}

term_facts term_decide(const term_asks &asks, term_host host, const term_heard &heard, int winsize_w, int winsize_h,
                       bool tmux_on, bool iterm)
{
    term_facts f;
    if (asks.passthrough && host == term_host::tmux)
        f.passthrough = tmux_on || heard.any;
    if (asks.graphics) {
        if (heard.kitty && host != term_host::screen)
            f.graphics = "kitty";
        else if (heard.answered && host == term_host::plain)
            f.graphics = iterm ? "" : heard.sixels ? "sixels" : "symbols";
        else if (heard.answered && host == term_host::tmux)
            f.graphics = heard.sixels ? "sixels" : "symbols";
    }
    if (asks.cell) {
        // Sizes past 999 pixels are no cell's.
        auto fits = [](int w, int h) { return w > 0 && h > 0 && w <= 999 && h <= 999; };
        if (fits(winsize_w, winsize_h)) {
            f.cell_w = winsize_w;
            f.cell_h = winsize_h;
        } else if (fits(heard.cell_w, heard.cell_h)) {
            f.cell_w = heard.cell_w;
            f.cell_h = heard.cell_h;
        } else {
            f.cell_w = 10;
            f.cell_h = 20;
        }
    }
    return f;
}

namespace {

using clock_type = std::chrono::steady_clock;

// The terminal's bytes, read one at a time, so that nothing beyond the
// answers is taken from it that the keys would miss; each kept as it came.
struct terminal_bytes {
    int fd;
    std::string raw;
};

int next_byte(void *ctx, int timeout_ms)
{
    auto *t = static_cast<terminal_bytes *>(ctx);
    pollfd p = {t->fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !(p.revents & POLLIN))
            return -1;
        unsigned char c;
        ssize_t got = read(t->fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got != 1)
            return -1;
        t->raw += char(c);
        return c;
    }
}

// `tmux show -gv allow-passthrough`, run beside the queries.
struct tmux_ask {
    pid_t pid = -1;
    int out = -1;
    std::string said;

    void start(const char *const *envp)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            return;
        p[0] = off_std_handles(p[0]);
        p[1] = off_std_handles(p[1]);
        int null = off_std_handles(open("/dev/null", O_RDWR | O_CLOEXEC));
        const char *argv[] = {"tmux", "show", "-gv", "allow-passthrough", nullptr};
        if (p[0] >= 0 && p[1] >= 0 && null >= 0)
            pid = spawn_group("tmux", argv, {null, p[1], null}, const_cast<char *const *>(envp));
        if (null >= 0)
            close(null);
        if (p[1] >= 0)
            close(p[1]);
        out = p[0];
        if (pid < 0)
            finish();
    }
    bool running() const { return out >= 0; }
    void take()
    {
        char buf[256];
        ssize_t n = read(out, buf, sizeof buf);
        if (n > 0 && said.size() < 4096)
            said.append(buf, std::size_t(n));
        else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            close(out);
            out = -1;
        }
    }
    // Reaps the run, ended first when it is still going.
    void finish()
    {
        if (out >= 0)
            close(out);
        out = -1;
        if (pid > 0 && child_status(pid, false) < 0)
            end_group(pid);
        pid = -1;
    }
    bool on() const
    {
        std::string_view v(said);
        v = v.substr(0, v.find('\n'));
        return v == "on" || v == "all";
    }
};

void write_all(int fd, std::string_view s)
{
    while (!s.empty()) {
        ssize_t n = write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s.remove_prefix(std::size_t(n));
    }
}

bool iterm_named(const char *const *envp)
{
    const char *program = get(envp, "TERM_PROGRAM"), *lc = get(envp, "LC_TERMINAL"), *term = get(envp, "TERM");
    auto is = [](const char *v, std::string_view w) { return v && w == v; };
    return is(program, "iTerm.app") || is(program, "WezTerm") || is(lc, "iTerm2") || is(term, "wezterm");
}

}  // namespace

term_facts term_ask(int in_fd, int out_fd, const char *const *envp, const term_asks &asks_in, std::string &typed)
{
    term_asks asks = asks_in;
    term_host host = host_of(envp);
    asks.passthrough = asks.passthrough && host == term_host::tmux;
    int ws_w = 0, ws_h = 0;
    winsize ws{};
    if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        ws_w = ws.ws_xpixel / ws.ws_col;
        ws_h = ws.ws_ypixel / ws.ws_row;
    }
    term_asks of_terminal = asks;
    of_terminal.cell = asks.cell && !(ws_w > 0 && ws_h > 0);
    // The Linux console shows an APC string as text: kitty's query is not
    // sent there, and its attributes tell the rest.
    if (host == term_host::plain && begins(get(envp, "TERM"), "linux"))
        of_terminal.graphics = false;
    std::string queries = term_queries(of_terminal, host);
    term_heard heard;
    tmux_ask tmux;
    const char *tmux_var = get(envp, "TMUX");
    if (asks.passthrough && tmux_var && *tmux_var)
        tmux.start(envp);
    if (!queries.empty() || tmux.running()) {
        write_all(out_fd, queries);
        const auto start = clock_type::now();
        terminal_bytes bytes{in_fd, {}};
        byte_input in{next_byte, &bytes};
        for (;;) {
            bool terminal_done = queries.empty() || heard.answered;
            if (terminal_done && !tmux.running())
                break;
            // A terminal that has begun to answer is given the time to end.
            int limit = heard.any ? answers_ms : term_deadline_ms;
            int spent = int(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
            if (spent >= limit)
                break;
            pollfd fds[2] = {{terminal_done ? -1 : in_fd, POLLIN, 0}, {tmux.out, POLLIN, 0}};
            int n = poll(fds, 2, limit - spent);
            if (n < 0 && errno != EINTR)
                break;
            if (n <= 0)
                continue;
            if (fds[1].revents)
                tmux.take();
            if (!fds[0].revents)
                continue;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[0].revents & POLLIN))
                break;
            // Keys are kept as typed; so is a sequence that is no answer.
            // What was read past an item begins the next one.
            do {
                int c = in.next(0);
                bool answer = false;
                if (c == ESC) {
                    esc_seq seq = read_escape(in);
                    answer = seq.whole && term_answer(seq.kind, seq.text, heard);
                }
                std::size_t item = bytes.raw.size() - std::size_t(in.n);
                if (!answer)
                    typed.append(bytes.raw, 0, item);
                bytes.raw.erase(0, item);
            } while (in.holding());
        }
        tmux.finish();
    }
    return term_decide(asks, host, heard, ws_w, ws_h, tmux.on(), host == term_host::plain && iterm_named(envp));
}
