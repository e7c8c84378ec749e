// The matcher written out step by step, recursive and without shortcuts of
// its own: the yardsticks that the real match_wild is compared with, one for
// each character rule.
#pragma once

#include "enc/enc.h"

// 1 when the whole name matches the whole compiled pattern component, else 0;
// the same answer as match_wild under the Shift-JIS rule, found the slow way.
int match_wild_ref(const token *pattern, const char *name);

// The same under the UTF-8 rule: the name and the pattern are first read
// into characters, and the match is then made character by character.
// Letters fold as charset::fold says.
int match_wild_ref_utf8(const token *pattern, const char *name);

// Whether the character of value c is in the class numbered k (from 1, in
// the order alpha digit alnum upper lower space punct xdigit blank cntrl
// graph print): in a UTF-8 locale as iswctype says, else for ASCII only, by
// the lists of the C locale's members.
bool in_class_ref(unsigned k, unsigned long c);
