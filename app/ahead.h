// Look-ahead: while the review waits for a key on one file, the viewer runs
// for the files likely to come next (the n after it and the one before), its
// output and errors kept here, not shown, until the review reaches that file.
#pragma once

#include <cstddef>

#include "app/markview.h"

// The most files ahead that --ahead takes.
inline constexpr std::size_t ahead_max = 30;

// The most output kept for all runs together; a run that would pass it is
// ended, and its file is shown by a viewer run when it is reached.
inline constexpr std::size_t ahead_bytes = std::size_t(64) << 20;

// Starts look-ahead over the size files of list, files ahead (0: none),
// writing what it shows to out_fd (the terminal). From now on INKEY also
// serves the runs ahead while it waits.
void ahead_open(const flist *list, std::size_t size, std::size_t files, int out_fd);

// Shows file k: the output of its run ahead when there is one still valid
// (waiting for the run to end when it is still going), else the viewer run
// now, as show_file. Runs no longer wanted from k are ended. Returns the
// viewer's exit status, as show_file does.
int ahead_show(std::size_t k);

// Forgets every kept output and ends every run ahead (after '!', which may
// have changed the files).
void ahead_drop();

// Ends every run ahead and the watching: the review is over.
void ahead_close();
