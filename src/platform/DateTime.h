// TDateTime: days since 1899-12-30 00:00:00 as a double. The integer part is the
// date, the fraction the time of day. Values before 1899-12-30 are negative with
// the time fraction counted away from zero (-1.25 is 1899-12-29 06:00).
#pragma once

#include <functional>

using TDateTime = double;

constexpr int MSecsPerDay = 86400000;

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// Year 1 to 9999, month 1 to 12, day within the month (proleptic Gregorian).
bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Hour below 24, minute and second below 60, millisecond below 1000.
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result);
// Joins a date and a time of day; also right for dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
TDateParts DecodeDateTime(TDateTime value);
// Sunday 1 to Saturday 7.
int DayOfWeek(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Local date and time with millisecond resolution, from the clock below.
TDateTime Now();
// Today's local date at 00:00:00.
TDateTime Today();

// The clock that Now() and Today() read. Unit tests install their own source;
// an empty function restores the system's local wall clock.
void SetClock(std::function<TDateTime()> source);
TDateTime SystemNow();
