// The program's outermost frame.
#pragma once

// Runs arxmain. Memory that runs out anywhere, in the entry's own strings and
// vectors as much as in the picker, ends the program here: "prog: memory
// exhausted" on handle 2 and exit code 1, with nothing reviewed or printed,
// and no exception leaves.
int guarded_main(int argc, char **argv, char **envp);
