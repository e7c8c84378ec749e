// The matcher written out step by step, recursive and without shortcuts of
// its own: the yardstick that the real match_wild is compared with.
#pragma once

#include "enc/enc.h"

// 1 when the whole name matches the whole compiled pattern component, else 0;
// the same answer as match_wild, found the slow way.
int match_wild_ref(const token *pattern, const char *name);
