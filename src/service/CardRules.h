// The date rules of the future-card sweep, free of any database: when a queued
// row falls due, the expiry of a row counted in days, and the calendar-month
// pass. Instants are compared to the millisecond.
#pragma once

#include "platform/DateTime.h"

#include <optional>

// A queued row is due once `now` is strictly later than its start.
bool IsDue(TDateTime now, TDateTime start);

// The whole days of `value` (truncated toward zero) at 23:59:59.999, the time
// every written expiry carries.
TDateTime EndOfDay(TDateTime value);

// The expiry of a row whose add_value counts days. The base is the queued
// expiry while it lies ahead of `now`; once it has passed (or is empty) the
// card's own expiry, or today for a new card.
TDateTime DayRuleExpiry(TDateTime now, TDateTime queuedExpiry, bool cardExists,
                        TDateTime cardExpiry, int days);

// A monthly pass: the last day of the month named by add_value (1 to 12 are
// January to December; a month earlier in the year than now's means next
// year's).
struct TMonthPass {
    // The first day of that month at 00:00:00; empty when the pass continues
    // the reference's month, so the stored start stays.
    std::optional<TDateTime> Start;
    TDateTime Expiry = 0;
};

// Empty when the month arithmetic yields month 0 (add_value 23, 35, ... or -1):
// such a row names no month at all.
std::optional<TMonthPass> MonthRulePass(TDateTime now, TDateTime reference, int addValue);
