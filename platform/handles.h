// Descriptors of markview's own, kept off the standard handles.
#pragma once

// Moves fd to a descriptor of 3 or above, closed on exec, and closes fd; one
// that is 3 or above already is only marked closed on exec.
// Any standard handle may be closed when the program starts, and a file of
// our own that took its place would receive what belongs to it (the list on
// handle 1, a child's output). Returns the new descriptor; -1 when fd is
// negative or no copy can be had (fd is closed then too).
int off_std_handles(int fd);
