#include "app/markview.h"

int markview_main(int, char **, char **) { return 0; }
