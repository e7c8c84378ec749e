#include "startup/arxmain.h"

int main(int argc, char **argv, char **envp) { return arxmain(argc, argv, envp); }
