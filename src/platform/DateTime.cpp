/*
 * Date-times are doubles counting days from 1899-12-30, with the time of day as the fraction.
 * Dates go through day counts from 1970-01-01, shifted by EpochOffset. Every splitting function
 * rounds to whole milliseconds first. Now reads a replaceable clock under a mutex and falls back
 * to local system time.
 */
#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Negative day count of 1899-12-30 from 1970-01-01; subtracting it turns epoch day counts into
// this type's day numbers.
const long long EpochOffset = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1900 is not a leap year, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::mutex clockMutex;
std::function<TDateTime()> clockSource;

} // namespace

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (!IsValidDate(year, month, day))
        return false;
    // 1899-12-30 encodes to 0, 1900-01-01 to 2.
    result = static_cast<double>(DaysFromCivil(year, month, day) - EpochOffset);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        milliSecond < 0 || milliSecond > 999)
        return false;
    // 12:00:00.000 gives 43,200,000 ms, half a day.
    const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliSecond;
    result = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // A negative date's fraction counts away from zero, so date -1 with 6:00 gives -1.25.
    return date < 0 ? date - time : date + time;
}

TDateParts DecodeDateTime(TDateTime value) {
    // Round to whole milliseconds first so that 23:59:59.9999 carries into the next day.
    const long long total = std::llround(value * MSecsPerDay);
    // Truncating division and an absolute remainder split -1.25 into day -1 and 6:00, matching
    // ComposeDateTime.
    const long long days = total / MSecsPerDay;
    long long msOfDay = std::llabs(total) % MSecsPerDay;
    TDateParts parts;
    CivilFromDays(days + EpochOffset, parts.Year, parts.Month, parts.Day);
    parts.MilliSecond = static_cast<int>(msOfDay % 1000);
    msOfDay /= 1000;
    parts.Second = static_cast<int>(msOfDay % 60);
    msOfDay /= 60;
    parts.Minute = static_cast<int>(msOfDay % 60);
    parts.Hour = static_cast<int>(msOfDay / 60);
    return parts;
}

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday (7).
    const long long days = std::llround(value * MSecsPerDay) / MSecsPerDay;
    // Day 0 gives (0 + 6) % 7 = 6, plus 1 is 7. Days before it give a negative remainder, which
    // the next step moves into 0..6.
    long long index = (days + 6) % 7; // 0 = Sunday
    if (index < 0)
        index += 7;
    return static_cast<int>(index) + 1;
}

// Both split the value at whole milliseconds, as DecodeDateTime does, so that a
// time taken out of a date-time equals the same time encoded on its own.
TDateTime DateOf(TDateTime value) {
    return static_cast<double>(std::llround(value * MSecsPerDay) / MSecsPerDay);
}

TDateTime TimeOf(TDateTime value) {
    return static_cast<double>(std::llabs(std::llround(value * MSecsPerDay)) % MSecsPerDay) /
           MSecsPerDay;
}

TDateTime SystemNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Milliseconds are taken from the same time point as the seconds, so the two agree.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    TDateTime date = 0, time = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // A leap second (tm_sec 60) is clamped to 59, which TryEncodeTime accepts.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int>(ms), time);
    return ComposeDateTime(date, time);
}

void SetClock(std::function<TDateTime()> source) {
    std::lock_guard<std::mutex> guard(clockMutex);
    clockSource = std::move(source);
}

TDateTime Now() {
    std::function<TDateTime()> source;
    {
        std::lock_guard<std::mutex> guard(clockMutex);
        // The source is copied under the lock and called outside it, so a clock that calls
        // SetClock or Now cannot deadlock.
        source = clockSource;
    }
    // An empty source, including one set by SetClock({}), falls back to the system time.
    return source ? source() : SystemNow();
}

TDateTime Today() {
    // Rounds to whole milliseconds like DateOf, so a value just before midnight may count as the
    // next day.
    return DateOf(Now());
}
