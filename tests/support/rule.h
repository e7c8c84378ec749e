// A character rule put in force for one test, the one before it restored at
// the end of the scope.
#pragma once

#include "platform/charset.h"

struct rule_in_force {
    explicit rule_in_force(charset::rule r, bool wide = false) { charset::use(r, wide); }
    ~rule_in_force() { charset::use(was_, wide_was_); }
    rule_in_force(const rule_in_force &) = delete;
    rule_in_force &operator=(const rule_in_force &) = delete;

private:
    charset::rule was_ = charset::chosen;
    bool wide_was_ = charset::wide_case;
};
