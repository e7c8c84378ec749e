// The journal of a review: the effect of every key on disk before the next
// key is read, so that a review cut short (a closed window, a crash, kill -9)
// can be taken up again with --resume.
//
// One journal a list, in $XDG_STATE_HOME/markview/ (else
// ~/.local/state/markview/), named by a digest of the current directory
// and the ordered names (32 hex digits): DIGEST.journal. Its text is
// lines, each ended by a newline:
//
//	markview journal 1 DIGEST COUNT     the header: the list's digest, its size
//	FILE MARK AT                        a record: file FILE now has MARK (0 or
//	                                    1) and the review stands at file AT
//
// Numbers are decimal without leading zeros; files count from 1, and AT is
// COUNT+1 once the review has moved past the last file. A reader takes the
// header and the records up to the first line that is not a whole, valid
// one: a record cut short by a crash is not yet a line, and is ignored. No
// journal is longer than journal_limit: the writer compacts it first, and a
// reader refuses a longer one as damaged without reading it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/markview.h"

// What reading a journal's text found.
struct journal_replay {
    std::size_t valid = 0;  // bytes of the whole, valid lines, header included
    bool header = false;    // the header is whole and is the list's
    bool damaged = false;   // a whole line that is not a valid one stopped the reading
    std::size_t at = 0;     // the entry the review stood at, from 0 (up to size)
};

// Reads text as the journal of the list of size entries whose digest is id,
// setting the mark of each entry a valid record names.
journal_replay journal_read(std::string_view text, std::string_view id, flist *list, std::size_t size);

// The most bytes the journal of a list of size entries with digest id holds.
std::size_t journal_limit(std::string_view id, std::size_t size);

// The digest that names the journal of the list: of the directory dir and
// the names of the size entries, in order.
std::string journal_id(const std::string &dir, const flist *list, std::size_t size);

// Opens the journal of the list of size entries for its review, pruning old
// journals first. With resume, the marks of an earlier review of the same
// list go into list and the entry it stood at is returned; without, an
// earlier review that got somewhere is told of on stderr (and in
// journal_note), and its journal is replaced when this review records its
// first key. Returns the entry to start at. Trouble is told on stderr once
// and the review goes on without a journal.
std::size_t journal_open(flist *list, std::size_t size, bool resume);

// Records that entry file now has mark and the review stands at entry at
// (size once past the last). A record that says nothing new is not written.
// A record that cannot be written removes the journal, after a line.
void journal_record(std::size_t file, int mark, std::size_t at);

// Whether the review has a journal, and every record of it was written.
bool journal_whole();

// Ends the journal: removed when the review moved past the last entry and
// the list was written whole (list_written), else kept for --resume.
void journal_close(bool list_written);

// For the first status line: "resumed at 801/2000, 57 marked" after a
// resume, the earlier review's line when one is to be replaced; else empty.
extern std::string journal_note;
