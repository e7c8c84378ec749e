// Keys of the review, one at a time, from standard input.
#pragma once

// Starts a review's key input: from now on a hangup or a termination request
// makes INKEY report ESC, and the terminal is left as it was found on every
// way out.
void inkey_open();

// Waits for one key and returns it, 0 to 255, without echo. A terminal's key
// sequences arrive as 0 and the PC scan code. End of input, a hangup or a
// termination request give ESC (0x1B).
int INKEY();
