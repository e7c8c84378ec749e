/*
 * Hands the process arguments to guarded_main, whose result becomes the exit status.
 */
#include "startup/guard.h"

int main(int argc, char **argv, char **envp) { return guarded_main(argc, argv, envp); }
