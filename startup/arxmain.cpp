#include "startup/arxmain.h"

int arxmain(int, char **, char **) { return 0; }
