// Look-ahead: while the review waits for a key on one file, the viewer runs
// for the files likely to come next (the n after it, or more while the
// viewer is slower than the keys, and the one before), its output and errors
// kept here, not shown, until the review reaches that file.
#pragma once

#include <cstddef>

#include "app/markview.h"

// The most files ahead that --ahead takes.
inline constexpr std::size_t ahead_max = 30;

// The most memory that the output kept for all runs together may hold; a run
// that would pass it is ended, and its file is shown by a viewer run when it
// is reached.
inline constexpr std::size_t ahead_bytes = std::size_t(64) << 20;

// Starts look-ahead over the size files of list, files ahead (0: none),
// writing what it shows to out_fd (the terminal). From now on INKEY also
// serves the runs ahead while it waits.
void ahead_open(const flist *list, std::size_t size, std::size_t files, int out_fd);

// Shows file k: the output of its run ahead when there is one made for the
// terminal's size now and its file is still the one it drew (the same device,
// inode, size, modification and change times), waiting for the viewer to end
// when it is still going; else the viewer run now, as show_file. Runs no
// longer wanted from k are ended. Returns the viewer's exit status, as
// show_file does; -1, showing nothing, once the review has been ended from
// outside (inkey_signal), which also ends a show awaited.
int ahead_show(std::size_t k);

// Shows file k by a viewer run now, whatever was kept for it (Ctrl-L: the
// file may have changed, or the screen been spoilt). Returns as ahead_show.
int ahead_redraw(std::size_t k);

// Forgets every kept output and ends every run ahead (after '!', which may
// have changed the files).
void ahead_drop();

// Ends every run ahead and the watching: the review is over.
void ahead_close();
