#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/inkey.h"
#include "platform/tty.h"
#include "tests/support/pty.h"

namespace {

constexpr int ESC = 0x1B;
constexpr int K(int scan) { return key_ext + scan; }

// Bytes for the decoder, then nothing: every read after the last byte times
// out, and a read after a timeout is recorded as an overrun.
struct feed {
    std::string_view bytes;
    std::size_t pos = 0;
    bool dry = false;
    bool overrun = false;
};

int feed_next(void *ctx, int)
{
    auto *f = static_cast<feed *>(ctx);
    if (f->dry)
        f->overrun = true;
    if (f->pos == f->bytes.size()) {
        f->dry = true;
        return -1;
    }
    return static_cast<unsigned char>(f->bytes[f->pos++]);
}

struct decode_case {
    std::string_view in;      // the key's first byte and what follows it
    int key;                  // decode_key's value
    std::string_view unread;  // what must be left for the next key
    std::string_view back = "";  // the bytes handed back, read before the rest
};

TEST(DecodeKey, Table)
{
    const decode_case cases[] = {
        {"a", 'a', ""},
        {"ab", 'a', "b"},
        {"\r\033[A", '\r', "\033[A"},
        // ESC alone, doubled, and with an ordinary byte (Alt-x) after it.
        {"\033", ESC, ""},
        {"\033\033[A", ESC, "[A", "\033"},
        {"\033xy", -1, "y"},
        // Cursor keys, CSI and SS3 forms.
        {"\033[A", K(0x48), ""},
        {"\033[B", K(0x50), ""},
        {"\033[C", K(0x4D), ""},
        {"\033[D", K(0x4B), ""},
        {"\033OA", K(0x48), ""},
        {"\033OD", K(0x4B), ""},
        {"\033[H", K(0x47), ""},
        {"\033[F", K(0x4F), ""},
        {"\033OH", K(0x47), ""},
        {"\033OF", K(0x4F), ""},
        {"\033[Ax", K(0x48), "x"},
        // Editing keys, vt220 and rxvt numbers.
        {"\033[1~", K(0x47), ""},
        {"\033[7~", K(0x47), ""},
        {"\033[2~", K(0x52), ""},
        {"\033[3~", K(0x53), ""},
        {"\033[4~", K(0x4F), ""},
        {"\033[8~", K(0x4F), ""},
        {"\033[5~", K(0x49), ""},
        {"\033[6~", K(0x51), ""},
        // Function keys: xterm, vt220, Linux console.
        {"\033OP", K(0x3B), ""},
        {"\033OS", K(0x3E), ""},
        {"\033[11~", K(0x3B), ""},
        {"\033[14~", K(0x3E), ""},
        {"\033[15~", K(0x3F), ""},
        {"\033[17~", K(0x40), ""},
        {"\033[21~", K(0x44), ""},
        {"\033[23~", K(0x85), ""},
        {"\033[24~", K(0x86), ""},
        {"\033[[A", K(0x3B), ""},
        {"\033[[E", K(0x3F), ""},
        // With modifiers, the key itself; but an arrow with Shift (with Ctrl
        // or Alt too) is one of its own, as rxvt's are.
        {"\033[1;5A", K(0x48), ""},
        {"\033[1;2A", K(0xC8), ""},
        {"\033[1;2B", K(0xD0), ""},
        {"\033[1;2C", K(0xCD), ""},
        {"\033[1;2D", K(0xCB), ""},
        {"\033[1;6D", K(0xCB), ""},
        {"\033[1;4A", K(0xC8), ""},
        {"\033[1;3C", K(0x4D), ""},
        {"\033[1;2H", K(0x47), ""},
        {"\033[a", K(0xC8), ""},
        {"\033[d", K(0xCB), ""},
        {"\033[1a", -1, ""},
        {"\033[e", -1, ""},
        {"\033[1;2P", K(0x3B), ""},
        {"\033[15;5~", K(0x3F), ""},
        {"\033[3;3~", K(0x53), ""},
        {"\033O2S", K(0x3E), ""},
        // Unknown sequences go whole, up to their final byte.
        {"\033[Zx", -1, "x"},
        {"\033[99~x", -1, "x"},
        {"\033[16~", -1, ""},
        {"\033[?1;2cx", -1, "x"},
        {"\033[200~x", -1, "x"},
        {"\033[<0;10;5Mx", -1, "x"},
        {"\033[2$~", -1, ""},
        {"\033OMx", -1, "x"},
        {"\033[[Zx", -1, "x"},
        // Cut short by silence, or by a byte no sequence contains.
        {"\033[", -1, ""},
        {"\033[1;5", -1, ""},
        {"\033O", -1, ""},
        {"\033[[", -1, ""},
        {"\033[1\033[A", -1, "[A", "\033"},
        {"\033[2\r", -1, "", "\r"},
        {"\033O\x7f", -1, "", "\x7f"},
        {"\033[[\x82\xa0", -1, "\xa0", "\x82"},
        // A terminal's answers, long ones too, go whole: CSI, and the strings
        // DCS, OSC, APC, PM and SOS up to BEL or ESC backslash, blanks,
        // returns and letters of keys inside them.
        {"\033[?64;1;2;6;9;15;16;17;18;21;22;28cn", -1, "n"},
        {"\033[6;20;10tn", -1, "n"},
        {"\033P>|tmux 3.3a\033\\ ", -1, " "},
        {"\033P1+r544e=787465726d\033\\n", -1, "n"},
        {"\033]11;rgb:1e1e/1e1e/1e1e\an", -1, "n"},
        {"\033]0;a b\r\n\033\\n", -1, "n"},
        {"\033_Gi=31;OK\033\\\r", -1, "\r"},
        {"\033^p n\ax", -1, "x"},
        {"\033Xs p\ax", -1, "x"},
        // An ESC inside a string ends it and begins what follows, as a key
        // or as a sequence; an ESC and silence end it too, and are no key.
        {"\033]0;cut\033[A", -1, "A", "\033["},
        {"\033Pcut\033x", -1, "", "\033x"},
        {"\033Pcut\033", -1, ""},
        {"\033]0;cut", -1, ""},
    };
    for (const auto &c : cases) {
        feed f{c.in.substr(1)};
        byte_input in{feed_next, &f};
        int key = decode_key(static_cast<unsigned char>(c.in[0]), in);
        std::string shown;
        for (unsigned char b : c.in) {
            char buf[8];
            std::snprintf(buf, sizeof buf, b == ESC ? "ESC " : b < 0x20 || b > 0x7E ? "\\x%02x " : "%c", b);
            shown += buf;
        }
        EXPECT_EQ(key, c.key) << shown;
        EXPECT_EQ(f.bytes.substr(f.pos), c.unread) << shown;
        EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(in.back), std::size_t(in.n)), c.back) << shown;
        EXPECT_FALSE(f.overrun) << shown;
    }
}

TEST(DecodeKey, EndlessSequencesStopAtTheirBound)
{
    // Cut at the bound, the rest left unread: it comes as keys, and no
    // stream of bytes keeps the reader in one sequence for ever.
    const struct {
        std::string in;
        std::size_t bound;
    } cases[] = {
        {"\033[" + std::string(5000, '1') + "~", seq_max},
        {"\033P" + std::string(5000, 'n') + "\033\\", seq_string_max},
        {"\033]" + std::string(5000, ' ') + "\a", seq_string_max},
    };
    for (const auto &c : cases) {
        feed f{std::string_view(c.in).substr(1)};
        byte_input in{feed_next, &f};
        EXPECT_EQ(decode_key(ESC, in), -1);
        EXPECT_EQ(f.pos, c.bound + 1) << c.in.substr(0, 2);
        EXPECT_FALSE(in.holding());
    }
}

// What a program that asks the terminal gets back: the sequence's kind, its
// text and whether it ended as its kind ends.
TEST(ReadEscape, KindTextAndEnd)
{
    const struct {
        std::string_view in;  // after the ESC
        int kind;
        std::string_view text;
        bool whole;
    } cases[] = {
        {"[?62;4c", '[', "?62;4c", true},
        {"[[A", '[', "[A", true},
        {"O2S", 'O', "2S", true},
        {"P>|tmux 3.3a\033\\", 'P', ">|tmux 3.3a", true},
        {"_Gi=1;OK\033\\", '_', "Gi=1;OK", true},
        {"]11;rgb:0/0/0\a", ']', "11;rgb:0/0/0", true},
        {"x", 'x', "", true},
        {"", 0, "", false},
        {"[1;5", '[', "1;5", false},
        {"P>|tmux", 'P', ">|tmux", false},
    };
    for (const auto &c : cases) {
        feed f{c.in};
        byte_input in{feed_next, &f};
        esc_seq s = read_escape(in);
        EXPECT_EQ(s.kind, c.kind) << c.in;
        EXPECT_EQ(s.text, c.text) << c.in;
        EXPECT_EQ(s.whole, c.whole) << c.in;
        EXPECT_EQ(f.pos, c.in.size()) << c.in;
        EXPECT_FALSE(f.overrun) << c.in;
    }
}

// --- INKEY in a child of its own ---------------------------------------------

// The next n bytes from fd (fewer when the writer stops).
std::string read_report(int fd, std::size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        char buf[64];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0)
            break;
        got.append(buf, std::size_t(r));
    }
    return got;
}

// A child that runs INKEY on a terminal of its own and reports every key on a
// pipe. It opens key input, says so, waits for go(), runs prelude (standing in
// for a viewer that changes the terminal), then reads keys until it has seen
// `escapes` ESCs.
struct key_child {
    pty_child pty;
    int keys = -1;  // the report
    int go_fd = -1;

    explicit key_child(int escapes = 1, std::function<void()> prelude = {})
    {
        int rep[2], gp[2];
        if (pipe(rep) != 0 || pipe(gp) != 0)
            std::abort();
        pty = pty_start([=] {
            close(rep[0]);
            close(gp[1]);
            prctl(PR_SET_DUMPABLE, 0);  // no core files from the signal tests
            inkey_open();
            if (write(rep[1], "r", 1) != 1)
                return 2;
            char b;
            while (read(gp[0], &b, 1) < 0 && errno == EINTR) {
            }
            if (prelude)
                prelude();
            for (int left = escapes; left > 0;) {
                int k = INKEY();
                unsigned char out = static_cast<unsigned char>(k);
                if (write(rep[1], &out, 1) != 1)
                    return 2;
                if (k == ESC)
                    --left;
            }
            return 0;
        });
        close(rep[1]);
        close(gp[0]);
        keys = rep[0];
        go_fd = gp[1];
        if (read_report(keys, 1) != "r")
            std::abort();
    }
    ~key_child()
    {
        pty_close(pty);
        close(keys);
        close(go_fd);
    }
    key_child(const key_child &) = delete;
    key_child &operator=(const key_child &) = delete;

    void go() { ASSERT_EQ(write(go_fd, "g", 1), 1); }
    // The next n keys reported.
    std::string read_keys(std::size_t n) { return read_report(keys, n); }
};

TEST(InkeyTerminal, KeysArriveAsTypedAndDecoded)
{
    key_child c;
    termios before = pty_settings(c.pty);
    c.go();
    const struct {
        std::string_view typed, keys;
    } cases[] = {
        {"\r", "\r"},
        {"\n", "\n"},
        {"\x03", "\x03"},  // Ctrl-C, no signal
        {"\x1c", "\x1c"},  // Ctrl-backslash, no signal
        {"\x1a", "\x1a"},  // Ctrl-Z, no stop
        {"\x13", "\x13"},  // Ctrl-S, no flow control
        {"\x16", "\x16"},  // Ctrl-V, no literal-next
        {"\x82\xa0", "\x82\xa0"},
        {"\033[A", std::string_view("\0\x48", 2)},
        {"\033[15~", std::string_view("\0?", 2)},
        {"\033OP", std::string_view("\0\x3b", 2)},
        {"\033[1;5D", std::string_view("\0\x4b", 2)},
        {"\033[Zq", "q"},
        {"\033\033", "\033"},  // the second ESC is a key of its own: the last one
    };
    for (const auto &k : cases) {
        ASSERT_TRUE(pty_wait_keymode(c.pty)) << k.typed;
        termios t = pty_settings(c.pty);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        pty_send(c.pty, k.typed);
        EXPECT_EQ(c.read_keys(k.keys.size()), k.keys);
    }
    EXPECT_EQ(pty_wait_exit(c.pty), 0);
    EXPECT_TRUE(same_settings(pty_settings(c.pty), before));
}

TEST(InkeyTerminal, LoneEscapeIsTheEscapeKey)
{
    key_child c;
    c.go();
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    pty_send(c.pty, "\033");
    EXPECT_EQ(c.read_keys(1), "\033");
    EXPECT_EQ(pty_wait_exit(c.pty), 0);
}

TEST(InkeyTerminal, InputTypedAheadIsKept)
{
    key_child c;
    pty_send(c.pty, "n");  // before key mode: the terminal is still in line mode
    c.go();
    EXPECT_EQ(c.read_keys(1), "n");
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    pty_send(c.pty, "ab\033[B\033");  // one burst: leaving key mode after 'a' keeps the rest
    EXPECT_EQ(c.read_keys(5), std::string("ab\0\x50\033", 5));
    EXPECT_EQ(pty_wait_exit(c.pty), 0);
}

TEST(InkeyTerminal, WorksWithWhatAViewerLeftAndRestoresWhatItFound)
{
    key_child c(1, [] {
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        termios t;
        tcgetattr(0, &t);
        t.c_lflag |= TOSTOP;
        tcsetattr(0, TCSANOW, &t);
    });
    termios before = pty_settings(c.pty);
    ASSERT_FALSE(before.c_lflag & TOSTOP);
    c.go();
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    EXPECT_TRUE(pty_settings(c.pty).c_lflag & TOSTOP);
    pty_send(c.pty, "x");
    EXPECT_EQ(c.read_keys(1), "x");
    // Between keys the terminal is as the viewer left it.
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    EXPECT_TRUE(pty_settings(c.pty).c_lflag & TOSTOP);
    pty_send(c.pty, "\033");
    EXPECT_EQ(c.read_keys(1), "\033");
    EXPECT_EQ(pty_wait_exit(c.pty), 0);
    EXPECT_TRUE(same_settings(pty_settings(c.pty), before));
    EXPECT_FALSE(fcntl(c.pty.slave, F_GETFL) & O_NONBLOCK);  // the same open file
}

TEST(InkeyTerminal, KeyModeIsSetAgainAfterAStop)
{
    key_child c;
    termios before = pty_settings(c.pty);
    c.go();
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    kill(c.pty.pid, SIGSTOP);
    int status;
    ASSERT_EQ(waitpid(c.pty.pid, &status, WUNTRACED), c.pty.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    tcsetattr(c.pty.slave, TCSANOW, &before);  // as a shell does while it has the terminal
    kill(c.pty.pid, SIGCONT);
    ASSERT_TRUE(pty_wait_keymode(c.pty));
    pty_send(c.pty, "\r\033");
    EXPECT_EQ(c.read_keys(2), "\r\033");
    EXPECT_EQ(pty_wait_exit(c.pty), 0);
}

TEST(InkeyTerminal, HangupAndTerminationEndTheReviewAsEscape)
{
    const struct {
        const char *name;
        bool while_viewing;  // arrives before the key is waited for
        std::function<void(key_child &)> act;
    } cases[] = {
        {"SIGTERM", false, [](key_child &c) { kill(c.pty.pid, SIGTERM); }},
        {"SIGHUP", false, [](key_child &c) { kill(c.pty.pid, SIGHUP); }},
        {"hangup", false, [](key_child &c) { pty_hangup(c.pty); }},
        {"SIGTERM while viewing", true, [](key_child &c) { kill(c.pty.pid, SIGTERM); }},
    };
    for (const auto &t : cases) {
        key_child c(2);
        termios before = pty_settings(c.pty);
        if (t.while_viewing) {
            t.act(c);
            c.go();
        } else {
            c.go();
            ASSERT_TRUE(pty_wait_keymode(c.pty)) << t.name;
            t.act(c);
        }
        EXPECT_EQ(c.read_keys(2), "\033\033") << t.name;  // and ESC from then on
        EXPECT_EQ(pty_wait_exit(c.pty), 0) << t.name;
        if (c.pty.master >= 0) {
            EXPECT_TRUE(same_settings(pty_settings(c.pty), before)) << t.name;
        }
    }
}

TEST(InkeyTerminal, FatalSignalRestoresTheTerminalFirst)
{
    for (int sig : {SIGINT, SIGQUIT, SIGUSR1}) {
        key_child c;
        termios before = pty_settings(c.pty);
        c.go();
        ASSERT_TRUE(pty_wait_keymode(c.pty)) << sig;
        kill(c.pty.pid, sig);
        int status = pty_wait_exit(c.pty);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
        EXPECT_TRUE(same_settings(pty_settings(c.pty), before)) << sig;
    }
}

// --- INKEY from anything but a terminal --------------------------------------

TEST(InkeyPlain, BytesAsTheyAreThenEscapeAtTheEnd)
{
    const struct {
        const char *name;
        std::string_view input;  // nullptr data: standard input closed
        std::string_view keys;
    } cases[] = {
        {"pipe", "\033[A\r\x03\033[15~", "\033[A\r\x03\033[15~\033\033"},
        {"empty", "", "\033\033"},
        {"closed", std::string_view(), "\033\033"},
    };
    for (const auto &t : cases) {
        int in[2], rep[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(rep), 0);
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(rep[0]);
            close(in[1]);
            if (t.input.data()) {
                dup2(in[0], 0);
            } else {
                close(0);
            }
            for (std::size_t i = 0; i < t.keys.size(); ++i) {
                unsigned char out = static_cast<unsigned char>(INKEY());
                if (write(rep[1], &out, 1) != 1)
                    _exit(2);
            }
            _exit(0);
        }
        close(rep[1]);
        close(in[0]);
        if (t.input.data()) {
            ASSERT_EQ(write(in[1], t.input.data(), t.input.size()), ssize_t(t.input.size()));
        }
        close(in[1]);
        EXPECT_EQ(read_report(rep[0], t.keys.size() + 1), t.keys) << t.name;
        int status;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0) << t.name;
        close(rep[0]);
    }
}

}  // namespace
