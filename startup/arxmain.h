// The program's entry: builds the argument vector from a response file or the
// expander, then runs the application.
#pragma once

int arxmain(int argc, char **argv, char **envp);
