// The picker: options, the file list, the review loop and the output.
#pragma once

// The application's main, called by the entry with the vector it built.
int markview_main(int argc, char **argv, char **envp);
