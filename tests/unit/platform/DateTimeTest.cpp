/*
 * Checks the date-time helpers. Dates encode to whole-day counts from 1899-12-30, which is 0, and
 * times add a fraction of a day. DecodeDateTime splits a composed value back into its parts, a
 * replaceable clock feeds Now and Today, and the text helpers change only ASCII letters and
 * blanks.
 */
#include "platform/DateTime.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

TEST(DateTime, EpochAndKnownDates) {
    TDateTime value = -1;
    ASSERT_TRUE(TryEncodeDate(1899, 12, 30, value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(TryEncodeDate(2025, 3, 4, value));
    // 2025-03-04 is 45720 days after the epoch date that encodes to 0.
    EXPECT_EQ(value, 45720);
    // Tuesday as 3 puts Sunday at 1.
    EXPECT_EQ(DayOfWeek(value), 3); // a Tuesday
    EXPECT_FALSE(TryEncodeDate(2024, 2, 30, value));
    // Years outside 1 to 9999 are refused, as is a day past the end of its month.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, value));
    // 2100 is a century year not divisible by 400, so it has no 29 February, unlike 2024.
    EXPECT_FALSE(TryEncodeDate(2100, 2, 29, value));
}

TEST(DateTime, RoundTripsDateAndTime) {
    TDateTime date = 0, time = 0;
    ASSERT_TRUE(TryEncodeDate(2025, 3, 1, date));
    ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, time));
    const TDateParts parts = DecodeDateTime(ComposeDateTime(date, time));
    EXPECT_EQ(parts.Year, 2025);
    EXPECT_EQ(parts.Month, 3);
    EXPECT_EQ(parts.Day, 1);
    EXPECT_EQ(parts.Hour, 23);
    EXPECT_EQ(parts.Minute, 59);
    EXPECT_EQ(parts.Second, 59);
    EXPECT_EQ(parts.MilliSecond, 999);
}

TEST(DateTime, DatesBeforeEpochKeepTheirTime) {
    TDateTime date = 0, time = 0;
    // Year 24 lies before the epoch, so the composed value is negative, yet the time part must
    // still decode as 08:15.
    ASSERT_TRUE(TryEncodeDate(24, 3, 1, date));
    ASSERT_TRUE(TryEncodeTime(8, 15, 0, 0, time));
    const TDateParts parts = DecodeDateTime(ComposeDateTime(date, time));
    EXPECT_EQ(parts.Year, 24);
    EXPECT_EQ(parts.Month, 3);
    EXPECT_EQ(parts.Day, 1);
    EXPECT_EQ(parts.Hour, 8);
    EXPECT_EQ(parts.Minute, 15);
}

TEST(DateTime, SettableClockDrivesNowAndToday) {
    TDateTime fixed = 0, time = 0;
    TryEncodeDate(2025, 3, 4, fixed);
    TryEncodeTime(14, 2, 11, 406, time);
    SetClock([&] { return fixed + time; });
    EXPECT_EQ(Today(), fixed);
    EXPECT_EQ(DecodeDateTime(Now()).MilliSecond, 406);
    // A null clock returns to the system clock, whose date must be later than the fixed one.
    SetClock(nullptr);
    EXPECT_GT(Today(), fixed);
}

TEST(Text, CaseAndTrimTouchOnlyAscii) {
    // The byte 0xE9 and the letter after it are split here, and only a-z changes case.
    EXPECT_EQ(UpperCase("select \xe9x"), "SELECT \xe9X");
    EXPECT_EQ(LowerCase("CARD_Type"), "card_type");
    // Trim strips control bytes such as 0x01 along with blanks, and only at the two ends.
    EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(ReplaceAll("%h;%h", "%h", "db"), "db;db");
}
