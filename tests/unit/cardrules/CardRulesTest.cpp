// The date rules of the sweep as tables: due, day rule, month rule, next month.
#include "service/CardRules.h"
#include "service/uMain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// "YYYY-MM-DD HH:NN:SS.zzz", any tail may be left off; "" is the empty date 0.
TDateTime T(const std::string& text) {
    // The empty date returns before the checks, so it never fails a test.
    if (text.empty())
        return 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // sscanf stops at the first missing field, and the later fields stay 0: "2025-01-15 10:00"
    // gives 10:00:00.000.
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
    TDateTime date = 0, time = 0;
    // EXPECT rather than ASSERT, because the helper must return a value. A bad table entry is
    // reported with its text, and the test goes on with date or time 0.
    EXPECT_TRUE(TryEncodeDate(y, mo, d, date)) << text;
    EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time)) << text;
    return ComposeDateTime(date, time);
}

std::string Text(TDateTime value) {
    // Prints to the millisecond, so the tables compare full values such as 23:59:59.999.
    const TDateParts p = DecodeDateTime(value);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month,
                  p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond);
    return buffer;
}

// One row gives now, the card's expiry and the add value, and the start and expiry that
// MonthRulePass must produce.
struct TMonthCase {
    const char* Now;
    const char* CardExpiry; // empty: a new card, whose reference is Now
    int AddValue;
    const char* Start; // empty: not written
    const char* Expiry;
};

// Monthly type without global expiry: the worked examples.
const TMonthCase MonthCases[] = {
    {"2025-01-15 10:00", "", 3, "2025-03-01 00:00:00.000", "2025-03-31 23:59:59.999"},
    {"2025-01-15 10:00", "", 1, "2025-01-01 00:00:00.000", "2025-01-31 23:59:59.999"},
    {"2025-01-15 10:00", "", 2, "", "2025-02-28 23:59:59.999"},
    {"2025-02-20 09:00", "2025-02-28 23:59:59", 3, "", "2025-03-31 23:59:59.999"},
    {"2025-02-20 09:00", "2025-02-28 23:59:59", 4, "2025-04-01 00:00:00.000",
     "2025-04-30 23:59:59.999"},
    {"2025-11-10 08:00", "", 2, "2026-02-01 00:00:00.000", "2026-02-28 23:59:59.999"},
    {"2025-11-10 08:00", "2025-11-30 23:59:59", 12, "", "2025-12-31 23:59:59.999"},
    {"2025-12-05 08:00", "2025-12-31 23:59:59", 1, "", "2026-01-31 23:59:59.999"},
    {"2025-04-10 08:00", "2022-03-31 23:59:59", 4, "", "2025-04-30 23:59:59.999"},
    {"2025-04-10 08:00", "", 0, "2025-12-01 00:00:00.000", "2025-12-31 23:59:59.999"},
    {"2025-04-10 08:00", "", 13, "2026-01-01 00:00:00.000", "2026-01-31 23:59:59.999"},
};

class MonthRule : public testing::TestWithParam<TMonthCase> {};

TEST_P(MonthRule, GivesTheLastDayAndAStartOnlyWhenTheMonthDoesNotFollow) {
    const TMonthCase& c = GetParam();
    const TDateTime now = T(c.Now);
    // An empty CardExpiry makes the reference now, as for a new card.
    const TDateTime reference = *c.CardExpiry ? T(c.CardExpiry) : now;
    const std::optional<TMonthPass> pass = MonthRulePass(now, reference, c.AddValue);
    ASSERT_TRUE(pass.has_value());
    EXPECT_EQ(Text(pass->Expiry), c.Expiry);
    // A missing Start becomes "", so it matches the table's empty entries.
    EXPECT_EQ(pass->Start ? Text(*pass->Start) : "", c.Start);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, MonthRule, testing::ValuesIn(MonthCases));

struct TNoMonthCase {
    const char* Now;
    int AddValue;
};

class MonthZero : public testing::TestWithParam<TNoMonthCase> {};

TEST_P(MonthZero, NamesNoMonth) {
    const TNoMonthCase& c = GetParam();
    // MonthRulePass must return no value for each of these pairs of now and add value; the
    // reference equals now.
    EXPECT_FALSE(MonthRulePass(T(c.Now), T(c.Now), c.AddValue).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonthZero,
    testing::Values(TNoMonthCase{"2025-01-15 10:00", 23}, TNoMonthCase{"2025-12-15 10:00", 23},
                    TNoMonthCase{"2025-06-01 00:00", 35}, TNoMonthCase{"2025-06-01 00:00", 47},
                    TNoMonthCase{"2025-01-15 10:00", -1}, TNoMonthCase{"2025-12-31 23:59", -1}));

// Beside the month-0 values the arithmetic still names a month.
TEST(MonthRuleEdges, NeighboursOfMonthZeroNameAMonth) {
    // These add values sit right beside ones that MonthZero expects to give no month (23 and -1),
    // yet each must still give an expiry; 12 and 0 must agree.
    const TDateTime now = T("2025-01-15 10:00");
    EXPECT_EQ(Text(MonthRulePass(now, now, 22)->Expiry), "2026-10-31 23:59:59.999");
    EXPECT_EQ(Text(MonthRulePass(now, now, 24)->Expiry), "2025-12-31 23:59:59.999");
    EXPECT_EQ(Text(MonthRulePass(now, now, -2)->Expiry), "2026-02-28 23:59:59.999");
    EXPECT_EQ(Text(MonthRulePass(now, now, 12)->Expiry), Text(MonthRulePass(now, now, 0)->Expiry));
}

TEST(MonthRuleEdges, LeapFebruaryEndsOnThe29th) {
    const TDateTime now = T("2028-01-10 12:00");
    const std::optional<TMonthPass> pass = MonthRulePass(now, now, 2);
    ASSERT_TRUE(pass.has_value());
    // The expiry must end on 29 February, and no Start is expected in this case.
    EXPECT_EQ(Text(pass->Expiry), "2028-02-29 23:59:59.999");
    EXPECT_FALSE(pass->Start.has_value());
}

struct TDayCase {
    const char* CardExpiry; // empty: a new card
    const char* QueuedExpiry;
    int AddValue;
    const char* Expiry;
};

// A type neither debit nor monthly, Now being 2025-03-01 09:00.
const TDayCase DayCases[] = {
    {"2025-03-10 23:59:59", "", 30, "2025-04-09 23:59:59.999"},
    {"2025-03-10 23:59:59", "2025-06-30 00:00:00", 30, "2025-07-30 23:59:59.999"},
    {"", "2025-06-30 00:00:00", 0, "2025-06-30 23:59:59.999"},
    {"", "2025-02-01 00:00:00", 7, "2025-03-08 23:59:59.999"},
    {"", "2025-03-01 09:00:00", 365, "2026-03-01 23:59:59.999"},
};

class DayRule : public testing::TestWithParam<TDayCase> {};

TEST_P(DayRule, CountsFromTheRightBase) {
    const TDayCase& c = GetParam();
    // A card exists exactly when the row gives it an expiry; otherwise 0 is passed. An empty
    // QueuedExpiry also becomes 0 through T.
    const bool exists = *c.CardExpiry != '\0';
    const TDateTime expiry = DayRuleExpiry(T("2025-03-01 09:00"), T(c.QueuedExpiry), exists,
                                           exists ? T(c.CardExpiry) : 0, c.AddValue);
    EXPECT_EQ(Text(expiry), c.Expiry);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DayRule, testing::ValuesIn(DayCases));

TEST(DayRuleEdges, AQueuedExpiryEqualToNowHasPassedToTheMillisecond) {
    // When the queued expiry equals now to the millisecond, the card's 10 March is the base, and
    // one day gives 11 March. A queued expiry 1 ms later becomes the base instead and gives 2
    // March.
    const TDateTime now = T("2025-03-01 09:00:00.500");
    const TDateTime card = T("2025-03-10 23:59:59");
    EXPECT_EQ(Text(DayRuleExpiry(now, now, true, card, 1)), "2025-03-11 23:59:59.999");
    EXPECT_EQ(Text(DayRuleExpiry(now, T("2025-03-01 09:00:00.501"), true, card, 1)),
              "2025-03-02 23:59:59.999");
}

TEST(DayRuleEdges, NegativeDaysCountBackwards) {
    // With no card and no queued expiry, counting starts from now, 1 March; -3 days reach 26
    // February, ended at 23:59:59.999.
    EXPECT_EQ(Text(DayRuleExpiry(T("2025-03-01 09:00"), 0, false, 0, -3)),
              "2025-02-26 23:59:59.999");
}

TEST(Due, StrictlyLaterToTheMillisecond) {
    const TDateTime start = T("2025-03-01 10:00:00");
    // IsDue(now, start) holds only when now is strictly later than start, so equal times are not
    // due.
    EXPECT_FALSE(IsDue(start, start));
    EXPECT_FALSE(IsDue(T("2025-03-01 09:59:59.999"), start));
    EXPECT_TRUE(IsDue(T("2025-03-01 10:00:00.001"), start));
    EXPECT_TRUE(IsDue(start, 0)); // an empty start has always passed
}

TEST(EndOfDayRule, KeepsTheDayAndEndsIt) {
    // EndOfDay keeps the date and sets the time to 23:59:59.999, also when the input already has
    // that time.
    EXPECT_EQ(Text(EndOfDay(T("2025-03-01 00:00:00"))), "2025-03-01 23:59:59.999");
    EXPECT_EQ(Text(EndOfDay(T("2025-03-01 23:59:59.999"))), "2025-03-01 23:59:59.999");
    EXPECT_EQ(Text(EndOfDay(T("1899-12-26 07:12:00"))), "1899-12-26 23:59:59.999");
}

struct TNextMonthCase {
    const char* Reference;
    const char* Target;
    bool Next;
};

class NextMonth : public testing::TestWithParam<TNextMonthCase> {};

TEST_P(NextMonth, ComparesMonthsOnly) {
    const TNextMonthCase& c = GetParam();
    // Expected true exactly when the target's month follows the reference's month, with December
    // followed by January. The rows show that the years never decide the result and the time of
    // day is ignored.
    EXPECT_EQ(IsNextMonth(T(c.Reference), T(c.Target)), c.Next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextMonth,
    testing::Values(TNextMonthCase{"2025-12-31", "2026-01-01", true},
                    TNextMonthCase{"2025-12-01", "2025-01-31", true}, // years are not compared
                    TNextMonthCase{"2025-03-15", "2025-03-31", false},
                    TNextMonthCase{"2025-01-31", "2025-03-01", false},
                    TNextMonthCase{"2019-03-01", "2030-04-30", true},
                    TNextMonthCase{"2025-04-01", "2025-03-31", false},
                    TNextMonthCase{"2025-02-28 23:59:59", "2025-03-31", true}));

} // namespace
