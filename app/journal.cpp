// The review's journal: the format is described in journal.h. Each record is
// written with one write as soon as a key has acted, so a crash or kill -9
// loses nothing; it is flushed to the disk too unless more keys are already
// waiting, so that a power cut loses at most the keys typed ahead, and keys
// from a pipe or a file cost no disk waits.
//
// A journal is written anew, whole, in two cases: by a review without
// --resume at its first record, so that an earlier review's journal stays
// as it was until then; and when the next record would take it past
// journal_limit, with only the marks and the position (so that a reader may
// refuse a longer one unread). The new text goes to NAME.new beside it,
// locked, flushed, then renamed over it. A journal that could not be written
// is removed at once: one that is kept holds the whole review.
#include "app/journal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/digest.h"
#include "platform/handles.h"
#include "platform/inkey.h"
#include "platform/safename.h"

std::string journal_note;

namespace {

constexpr const char magic[] = "markview journal 1 ";
constexpr const char suffix[] = ".journal";
constexpr const char new_suffix[] = ".new";  // a journal being written anew
constexpr std::size_t digest_len = 32;
constexpr std::time_t max_age = 90L * 24 * 60 * 60;  // a journal untouched this long goes
constexpr std::size_t max_kept = 200;                // and so do all beyond the newest 200

int dir_fd = -1;          // the journals' folder
int fd = -1;              // the list's journal, locked by us; -1 when we have none
bool writable;            // records still go to fd
bool name_synced = true;  // the folder's entry for a new journal is on the disk
std::string path;         // the journal's path, for messages
std::string name;         // and its name in the folder
std::string list_id;      // the list's digest
std::size_t length;       // the journal's bytes
bool anew;                // the journal holds an earlier review's, replaced at the first record
std::size_t list_size;
std::vector<std::int8_t> marks;  // each entry's mark as the journal has it
std::size_t last_at;             // and the position
std::size_t stands_at;    // where the review stands, journal or not

const char *prog() { return myname ? myname : "markview"; }

// Tells why there is no journal, once; the review goes on without it.
void give_up(const std::string &what, int err)
{
    static bool told;
    if (!told)
        std::fprintf(stderr, "%s: %s: %s; no journal\n", prog(), safe_name(what).c_str(), std::strerror(err));
    told = true;
    writable = false;
}

// Gives up on the open journal after a write failed, removing it: a journal
// that misses a key must not be resumed as if whole.
void drop(int err)
{
    give_up(path, err);
    if (fd < 0)
        return;
    if (unlinkat(dir_fd, name.c_str(), 0) != 0 && ftruncate(fd, 0) != 0) {
        // Neither: the header is no longer whole, and a reader finds nothing.
    }
    close(fd);
    fd = -1;
}

// Writes all of s to fd. Returns false (errno set) when it could not.
bool write_all(int to, std::string_view s)
{
    while (!s.empty()) {
        ssize_t n = write(to, s.data(), s.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        s.remove_prefix(std::size_t(n));
    }
    return true;
}

// Reads a number of the format from line at i: decimal, no leading zeros.
bool number(std::string_view line, std::size_t &i, std::size_t &out)
{
    std::size_t start = i;
    out = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        if (out > (SIZE_MAX - 9) / 10)
            return false;
        out = out * 10 + std::size_t(line[i] - '0');
    }
    return i > start && (line[start] != '0' || i == start + 1);
}

std::string header(std::string_view id, std::size_t size)
{
    return std::string(magic) + std::string(id) + " " + std::to_string(size) + "\n";
}

std::size_t digits(std::size_t n)
{
    std::size_t d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}

// Where the journals live.
struct place {
    std::string dir;       // the folder; empty when neither variable is set
    std::size_t kept = 0;  // the bytes of dir that name a folder never made (HOME's)
    int home_err = 0;      // why HOME names no folder, or 0
};

// $XDG_STATE_HOME/markview, made as needed; else $HOME/.local/state/markview,
// made below HOME only, which must be a folder already.
place journal_place()
{
    place p;
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        p.dir = std::string(state) + "/markview";
        return p;
    }
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return p;
    struct stat st;
    if (stat(home, &st) != 0)
        p.home_err = errno;
    else if (!S_ISDIR(st.st_mode))
        p.home_err = ENOTDIR;
    p.dir = std::string(home) + "/.local/state/markview";
    p.kept = std::strlen(home);
    return p;
}

// Makes the folders of dir after its first kept bytes that are missing, each
// 0700. Returns 0, or an errno.
int make_dirs(const std::string &dir, std::size_t kept)
{
    for (std::size_t slash = dir.find('/', kept + 1);; slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) == 0)
            chmod(part.c_str(), 0700);  // whatever the umask took away
        else if (errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

// A journal's name, or that of one being written anew (which a crash may
// have left).
bool is_journal_name(const char *n)
{
    std::size_t len = std::strlen(n);
    std::string_view rest(n + std::min(len, digest_len));
    if (len < digest_len || (rest != suffix && rest != std::string(suffix) + new_suffix))
        return false;
    return std::all_of(n, n + digest_len, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the journals untouched for max_age, and those beyond the newest
// max_kept (ours, about to be written, counted among them); a journal another
// review holds is left alone.
void prune(const std::string &keep)
{
    int copy = dup(dir_fd);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0)
            close(copy);
        return;
    }
    struct entry {
        std::time_t mtime;
        std::string name;
    };
    std::vector<entry> found;
    while (dirent *e = readdir(d)) {
        struct stat st;
        if (is_journal_name(e->d_name) && keep != e->d_name &&
            fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            found.push_back({st.st_mtime, e->d_name});
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const entry &a, const entry &b) { return a.mtime > b.mtime; });
    std::time_t now = std::time(nullptr);
    std::size_t kept = 1;
    for (const entry &e : found) {
        if (kept < max_kept && now - e.mtime <= max_age) {
            ++kept;
            continue;
        }
        int j = openat(dir_fd, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (j < 0)
            continue;
        if (flock(j, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dir_fd, e.name.c_str(), 0);
        close(j);
    }
}

// Opens and locks the journal name in the folder. Returns the descriptor, -1
// with errno set, or -2 when another review holds it.
int open_locked(const char *n)
{
    for (int tries = 0; tries < 10; ++tries) {
        int j = off_std_handles(openat(dir_fd, n, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (j < 0)
            return -1;
        if (flock(j, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(j);
            errno = err;
            return err == EWOULDBLOCK ? -2 : -1;
        }
        // The review that held it may have removed it meanwhile: then ours is
        // a file no one will find, and a new one is to be made.
        struct stat got, there;
        if (fstat(j, &got) != 0) {
            int err = errno;
            close(j);
            errno = err;
            return -1;
        }
        if (!S_ISREG(got.st_mode)) {
            close(j);
            errno = EINVAL;
            return -1;
        }
        if (fstatat(dir_fd, n, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == got.st_dev &&
            there.st_ino == got.st_ino) {
            fchmod(j, 0600);
            return j;
        }
        close(j);
    }
    errno = EAGAIN;
    return -1;
}

// Puts what was written on the disk: the records, and the name of a journal
// made for this review.
void flush()
{
    if (fdatasync(fd) != 0 && errno != EINVAL) {
        drop(errno);
        return;
    }
    if (!name_synced)
        fsync(dir_fd);
    name_synced = true;
}

// The journal of the list as it stands, shortest: the marked entries and the
// position.
std::string compact_text()
{
    std::string text = header(list_id, list_size);
    char line[80];
    bool any = false;
    for (std::size_t i = 0; i < list_size; ++i)
        if (marks[i]) {
            std::snprintf(line, sizeof line, "%zu 1 %zu\n", i + 1, last_at + 1);
            text += line;
            any = true;
        }
    if (!any) {
        std::snprintf(line, sizeof line, "1 0 %zu\n", last_at + 1);
        text += line;
    }
    return text;
}

// Replaces the journal by one holding text: written to NAME.new, locked
// before anyone can open it, flushed, and renamed over the journal, so that
// the journal is whole at every moment. Returns false with errno set, the
// journal as it was.
bool write_anew(const std::string &text)
{
    std::string fresh = name + new_suffix;
    auto make = [&] {
        return off_std_handles(
            openat(dir_fd, fresh.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    };
    int j = make();
    if (j < 0 && errno == EEXIST) {
        // Left by a review cut short while it wrote: ours to replace, since
        // we hold the list's lock.
        unlinkat(dir_fd, fresh.c_str(), 0);
        j = make();
    }
    if (j < 0)
        return false;
    bool ok = flock(j, LOCK_EX | LOCK_NB) == 0 && fchmod(j, 0600) == 0 && write_all(j, text) &&
              (fdatasync(j) == 0 || errno == EINVAL) && renameat(dir_fd, fresh.c_str(), dir_fd, name.c_str()) == 0;
    if (!ok) {
        int err = errno;
        unlinkat(dir_fd, fresh.c_str(), 0);
        close(j);
        errno = err;
        return false;
    }
    fsync(dir_fd);
    close(fd);
    fd = j;
    length = text.size();
    name_synced = true;
    return true;
}

// The whole text of the open journal, when it is no longer than max bytes.
// Returns 0, 1 when it is longer (nothing is read), -1 when it cannot be read.
int read_all(std::string &text, std::size_t max)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (st.st_size < 0 || std::uintmax_t(st.st_size) > max)
        return 1;
    text.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = pread(fd, text.data() + got, text.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    text.resize(got);
    return 0;
}

std::size_t count_marked(const flist *list, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += list[i].mark != 0;
    return n;
}

// The current directory, or empty.
std::string current_dir()
{
    std::string dir(PATH_MAX, '\0');
    while (!getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE)
            return "";
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

}  // namespace

journal_replay journal_read(std::string_view text, std::string_view id, flist *list, std::size_t size)
{
    journal_replay r;
    std::string head = header(id, size);
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
        // A header cut short is an empty journal; anything else is not one.
        r.damaged = text.size() > 0 && std::string_view(head).substr(0, text.size()) != text;
        return r;
    }
    if (text.substr(0, nl + 1) != head) {
        r.damaged = true;
        return r;
    }
    r.header = true;
    r.valid = nl + 1;
    for (;;) {
        std::string_view rest = text.substr(r.valid);
        nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return r;  // nothing more, or a record cut short
        std::string_view line = rest.substr(0, nl);
        std::size_t i = 0, file, mark, at;
        bool ok = number(line, i, file) && i < line.size() && line[i++] == ' ' && number(line, i, mark) &&
                  i < line.size() && line[i++] == ' ' && number(line, i, at) && i == line.size() &&
                  file >= 1 && file <= size && mark <= 1 && at >= 1 && at <= size + 1;
        if (!ok) {
            r.damaged = true;
            return r;
        }
        list[file - 1].mark = static_cast<std::int16_t>(mark);
        r.at = at - 1;
        r.valid += nl + 1;
    }
}

std::size_t journal_limit(std::string_view id, std::size_t size)
{
    std::size_t record = digits(size) + 3 + digits(size + 1) + 1;
    return header(id, size).size() + record * (2 * size + 64);
}

std::string journal_id(const std::string &dir, const flist *list, std::size_t size)
{
    digest d;
    digest_start(d);
    digest_add(d, dir);
    for (std::size_t i = 0; i < size; ++i) {
        // A RAW file and its picture are one piece, which no single name,
        // holding no NUL, can be: with --pairs the list is another.
        if (const char *raw = list[i].raw)
            digest_add(d, list[i].raw_first ? std::string(raw) + '\0' + list[i].name
                                            : std::string(list[i].name) + '\0' + raw);
        else
            digest_add(d, list[i].name);
    }
    return digest_hex(d);
}

std::size_t journal_open(flist *list, std::size_t size, bool resume)
{
    list_size = size;
    std::size_t start = 0;
    bool resumed = false;
    bool no_home = false;
    place where = journal_place();
    const std::string &dir = where.dir;
    if (dir.empty())
        std::fprintf(stderr, "%s: neither XDG_STATE_HOME nor HOME is set; no journal\n", prog());
    else if (where.home_err) {
        // Nothing is made above a folder that exists: no home, no journal.
        no_home = true;
        if (!resume)
            give_up(std::getenv("HOME"), where.home_err);
    } else if (int err = make_dirs(dir, where.kept))
        give_up(dir, err);
    else if ((dir_fd = off_std_handles(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) < 0)
        give_up(dir, errno);
    else {
        std::string cwd = current_dir();
        if (cwd.empty())
            give_up("the current directory", errno);
        else {
            list_id = journal_id(cwd, list, size);
            name = list_id + suffix;
            path = dir + "/" + name;
            prune(name);
            fd = open_locked(name.c_str());
            if (fd == -2) {
                fd = -1;
                std::fprintf(stderr, "%s: this list is being reviewed by another markview; no journal\n", prog());
            } else if (fd < 0)
                give_up(path, errno);
            else {
                writable = true;
                std::string text;
                journal_replay r;
                int got = read_all(text, journal_limit(list_id, size));
                // Without --resume the earlier review is only told of: its
                // marks go into a copy of the list.
                std::vector<flist> copy;
                if (!resume)
                    copy.assign(list, list + size);
                if (got == 0)
                    r = journal_read(text, list_id, resume ? list : copy.data(), size);
                else if (got > 0)
                    r.damaged = true;  // longer than any review of the list writes
                if (resume && r.damaged)
                    std::fprintf(stderr, "%s: %s: damaged journal, %s\n", prog(), safe_name(path).c_str(),
                                 r.header ? "read up to the damage" : "ignored");
                std::size_t stood = r.at < size ? r.at : size - 1;
                if (resume && r.header) {
                    resumed = true;
                    start = stood;
                    length = r.valid;
                    if (std::size_t(text.size()) > r.valid && ftruncate(fd, off_t(r.valid)) != 0)
                        drop(errno);
                } else {
                    anew = true;
                    std::size_t marked = count_marked(copy.data(), copy.size());
                    if (r.header && (marked > 0 || r.at > 0)) {
                        std::string where = std::to_string(stood + 1) + "/" + std::to_string(size) + " with " +
                                            std::to_string(marked) + " marked; -r resumes it";
                        std::fprintf(stderr, "%s: an earlier review of this list stopped at %s\n", prog(),
                                     where.c_str());
                        // The picture may clear the screen: the status line says it again.
                        journal_note = "an earlier review stopped at " + where;
                    }
                }
            }
        }
    }
    if (resumed)
        journal_note = "resumed at " + std::to_string(start + 1) + "/" + std::to_string(size) + ", " +
                       std::to_string(count_marked(list, size)) + " marked";
    else if (resume)
        std::fprintf(stderr, "%s: nothing to resume%s\n", prog(), no_home ? " (no home folder for the journal)" : "");
    if (writable) {
        marks.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            marks[i] = static_cast<std::int8_t>(list[i].mark);
    }
    stands_at = last_at = start;
    return start;
}

void journal_record(std::size_t file, int mark, std::size_t at)
{
    stands_at = at;
    if (!writable || (marks[file] == mark && at == last_at))
        return;
    char line[80];
    int n = std::snprintf(line, sizeof line, "%zu %d %zu\n", file + 1, mark, at + 1);
    marks[file] = static_cast<std::int8_t>(mark);
    last_at = at;
    if (anew || length + std::size_t(n) > journal_limit(list_id, list_size)) {
        if (!write_anew(compact_text()))
            drop(errno);
        anew = false;
        return;
    }
    if (!write_all(fd, std::string_view(line, std::size_t(n)))) {
        drop(errno);
        return;
    }
    length += std::size_t(n);
    if (!input_waiting())
        flush();
}

bool journal_whole() { return fd >= 0 && writable; }

void journal_close(bool list_written)
{
    if (fd < 0)
        return;
    if (stands_at >= list_size && list_written)
        unlinkat(dir_fd, name.c_str(), 0);
    else if (writable)
        flush();
    close(fd);
    fd = -1;
    writable = false;
}
