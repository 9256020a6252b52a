/*
 * Date arithmetic on TDateTime day counts for the queue sweep. Instants are rounded to whole
 * milliseconds before they are compared, so tiny floating-point differences do not decide whether
 * a row is due.
 */
#include "service/CardRules.h"

#include "service/uMain.h"

#include <cmath>
#include <cstdint>

namespace {

long long Milliseconds(TDateTime value) {
    return std::llround(value * MSecsPerDay);
}

TDateTime FirstOfMonth(TDateTime value) {
    const TDateParts parts = DecodeDateTime(value);
    TDateTime first = 0;
    TryEncodeDate(parts.Year, parts.Month, 1, first);
    return first;
}

} // namespace

bool IsDue(TDateTime now, TDateTime start) {
    return Milliseconds(now) > Milliseconds(start);
}

TDateTime EndOfDay(TDateTime value) {
    TDateTime time = 0;
    TryEncodeTime(23, 59, 59, 999, time);
    return ComposeDateTime(std::trunc(value), time);
}

TDateTime DayRuleExpiry(TDateTime now, TDateTime queuedExpiry, bool cardExists,
                        TDateTime cardExpiry, int days) {
    TDateTime base = queuedExpiry;
    // For example, with 5 days, a queued expiry on day 20 and now on day 10, the base stays at day
    // 20 and the expiry becomes day 25 at 23:59:59.999.
    if (Milliseconds(now) >= Milliseconds(queuedExpiry))
        base = cardExists ? cardExpiry : DateOf(now);
    return EndOfDay(base + days);
}

std::optional<TMonthPass> MonthRulePass(TDateTime now, TDateTime reference, int addValue) {
    const TDateParts today = DecodeDateTime(now);
    int year = today.Year;
    // The month number counts as 16 bits: -1 is 65535.
    auto month = static_cast<std::uint16_t>(addValue);
    if (month < today.Month)
        ++year;
    // The code encodes the 1st of the following month and steps back one day, which gives the
    // named month's last day. With add_value 3 in month 6, the 1st of month 4 next year gives the
    // last day of month 3. With add_value 12, 13 wraps to 1 and a year is added.
    month = static_cast<std::uint16_t>(month + 1);
    if (month > 12) {
        month %= 12;
        ++year;
    }
    TDateTime following = 0;
    if (!TryEncodeDate(year, month, 1, following))
        return std::nullopt;
    const TDateTime lastDay = following - 1;
    TMonthPass pass;
    if (!IsNextMonth(reference, lastDay))
        pass.Start = FirstOfMonth(lastDay);
    pass.Expiry = EndOfDay(lastDay);
    return pass;
}
