// Describing result columns and reading field values against the fake driver
// manager, in bound mode (values arrive at fetch time) and unbound mode (each
// value is read with SQLGetData).
#include "FakeOdbcFixture.h"

#include "platform/DateTime.h"

#include <tuple>

namespace fakeodbctest {
namespace {

// Test cases print as their names in gtest's messages.
template <typename TCase>
auto operator<<(std::ostream& out, const TCase& c) -> decltype(c.Name, out) {
    // TBoundIntegerCase has no Name, and neither has the tuple FakeDateTime uses, so this overload
    // never applies to them.
    return out << c.Name;
}

using fakeodbc::Cell;
using testing::ElementsAre;

// The one query text that each test scripts in the fake and then executes.
constexpr const char* kQuery = "SELECT * FROM card";

class FakeFieldsTest : public FakeOdbcTest {
protected:
    void TearDown() override {
        // The statement goes first because the connection keeps a registry of its statements. The
        // clock is reset so a pinned clock does not reach later tests.
        Statement.reset();
        Connection.reset();
        SetClock({});
        FakeOdbcTest::TearDown();
    }

    // Connects in bound or unbound mode (the fake's default offers
    // SQLGetData on any column in any order, which means unbound).
    void Open(bool bound) {
        // Info type 81 set to 0 turns BindColumns on, as the NoGetDataExtensions case of
        // FakeDriverFacts shows.
        if (bound)
            fake.infoUInt(81, 0);
        Connection = Connected();
        Statement = std::make_unique<TODBCStatement>(*Connection);
        // This makes sure the requested mode really holds before a test relies on it.
        ASSERT_EQ(Statement->BindColumns(), bound);
    }
    // Opens and runs the query whose result the test scripted.
    void Run(bool bound) {
        Open(bound);
        ASSERT_TRUE(Statement->Execute(kQuery));
    }

    std::unique_ptr<TODBC> Connection;
    std::unique_ptr<TODBCStatement> Statement;
};

// ---- Bound mode ----------------------------------------------------------------

struct TBindCase {
    const char* Name;
    int Type;
    long long DisplaySize;
    const char* BindCall; // nullptr: not bound
    // BufferSize is the size of the buffer the statement keeps for the column, which is one byte
    // more than the bound length.
    size_t BufferSize;
};

class FakeBindBuffer : public FakeFieldsTest, public testing::WithParamInterface<TBindCase> {};

TEST_P(FakeBindBuffer, IsSizedFromTheDisplaySize) {
    const auto& c = GetParam();
    fake.result(kQuery).column("VALUE", c.Type, c.DisplaySize).row({"1"});
    Run(true);
    const auto binds = Matching(fake.calls(), "SQLBindCol");
    if (c.BindCall == nullptr) {
        EXPECT_TRUE(binds.empty());
    } else {
        EXPECT_THAT(binds, ElementsAre(c.BindCall));
    }
    ASSERT_EQ(Statement->Buffers().size(), 1u);
    EXPECT_EQ(Statement->Buffers()[0].size(), c.BufferSize);
}

// Text columns bind display size + 1 (40 → 41). A size of zero, a negative size or an unlisted
// type counts as 10, giving 11. Integer and decimal columns add 21 (11 → 32, 8 → 29, and size 0 →
// 31). Timestamps get size + 1 (19 → 20). Long text is not bound at all and keeps a 1-byte buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeBindBuffer,
    testing::Values(
        TBindCase{"Varchar", kVarchar, 40, "SQLBindCol(col=1,ctype=1,buflen=41)", 42},
        TBindCase{"SizeZero", kChar, 0, "SQLBindCol(col=1,ctype=1,buflen=11)", 12},
        TBindCase{"SizeNegative", kChar, -5, "SQLBindCol(col=1,ctype=1,buflen=11)", 12},
        TBindCase{"SizeOne", kChar, 1, "SQLBindCol(col=1,ctype=1,buflen=2)", 3},
        TBindCase{"Integer", kInteger, 11, "SQLBindCol(col=1,ctype=1,buflen=32)", 33},
        TBindCase{"IntegerSizeZero", kInteger, 0, "SQLBindCol(col=1,ctype=1,buflen=31)", 32},
        TBindCase{"Decimal", kDecimal, 8, "SQLBindCol(col=1,ctype=1,buflen=29)", 30},
        TBindCase{"Timestamp", kTimestamp, 19, "SQLBindCol(col=1,ctype=1,buflen=20)", 21},
        TBindCase{"UnlistedTypeHasSizeZero", -2, 16, "SQLBindCol(col=1,ctype=1,buflen=11)", 12},
        TBindCase{"LongTextIsNotBound", kLongVarchar, 65535, nullptr, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeFieldsTest, BoundColumnsAreNumberedAroundALongTextColumn) {
    fake.result(kQuery)
        .column("NAME", kVarchar, 5)
        .column("NOTE", kLongVarchar, 100)
        .column("ID", kInteger, 4)
        .row({"Ann", "a note", "9"});
    Run(true);
    // Column numbers are 1-based and skip the unbound long-text column. NAME is column 1, and ID
    // is column 3 with buflen 4 + 21 = 25.
    EXPECT_THAT(
        Matching(fake.calls(), "SQLBindCol"),
        ElementsAre("SQLBindCol(col=1,ctype=1,buflen=6)", "SQLBindCol(col=3,ctype=1,buflen=25)"));
    fake.clearLog();
    // Bound values are already in the buffers after the fetch, so repeated reads make no call.
    // Names are looked up without regard to case.
    EXPECT_EQ(Statement->FieldAsString("name"), "Ann");
    EXPECT_EQ(Statement->FieldAsString("name"), "Ann");
    EXPECT_EQ(Statement->FieldAsInteger("id"), 9);
    EXPECT_EQ(fake.log(), "");
    // The long text is read on demand even in bound mode.
    EXPECT_EQ(Statement->FieldAsString("note"), "a note");
    // The long text first asks for its length with buflen 0, then reads with length + 1 (6 → 7).
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=2,ctype=1,buflen=0)",
                                          "SQLGetData(col=2,ctype=1,buflen=7)"));
}

struct TBoundIntegerCase {
    const char* Text;
    std::int32_t Value;
};

class FakeBoundInteger : public FakeFieldsTest,
                         public testing::WithParamInterface<TBoundIntegerCase> {};

TEST_P(FakeBoundInteger, ReadsTheBufferTextAsADecimalInteger) {
    fake.result(kQuery).column("PRICE", kDecimal, 10).row({GetParam().Text});
    Run(true);
    // The buffer text must be a whole decimal integer, though surrounding spaces are allowed; a
    // fraction or letters give 0. The boolean is true for any non-zero value, and no SQLGetData
    // call is made.
    EXPECT_EQ(Statement->FieldAsInteger("PRICE"), GetParam().Value);
    EXPECT_EQ(Statement->FieldAsBoolean("PRICE"), GetParam().Value != 0);
    EXPECT_EQ(fake.count("SQLGetData"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeBoundInteger,
                         testing::Values(TBoundIntegerCase{"42", 42}, TBoundIntegerCase{"-3", -3},
                                         TBoundIntegerCase{" 17 ", 17},
                                         TBoundIntegerCase{"12.50", 0},
                                         TBoundIntegerCase{"abc", 0}));

TEST_F(FakeFieldsTest, BoundLongTextReadsAsIntegerZero) {
    fake.result(kQuery).column("NOTE", kLongVarchar, 100).row({"7"});
    Run(true);
    // In bound mode long text is not converted to a number, so "7" still reads as 0.
    EXPECT_EQ(Statement->FieldAsInteger("NOTE"), 0);
    EXPECT_FALSE(Statement->FieldAsBoolean("NOTE"));
}

// ---- Both modes -----------------------------------------------------------------

class FakeBothModes : public FakeFieldsTest, public testing::WithParamInterface<bool> {};

TEST_P(FakeBothModes, NullReadsAsEmptyTextAndZero) {
    fake.result(kQuery)
        .column("NAME", kVarchar, 20)
        .column("NUMBER", kInteger, 11)
        .row({"Ann", "5"})
        .row({std::nullopt, std::nullopt});
    Run(GetParam());
    ASSERT_EQ(Statement->FieldAsString("NAME"), "Ann");
    ASSERT_EQ(Statement->FieldAsInteger("NUMBER"), 5);
    ASSERT_TRUE(Statement->Fetch(fdNext, 1));
    // A NULL field reads as empty text, 0 and false, whichever mode is in use.
    EXPECT_EQ(Statement->FieldAsString("NAME"), "");
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), "");
    EXPECT_EQ(Statement->FieldAsInteger("NUMBER"), 0);
    EXPECT_FALSE(Statement->FieldAsBoolean("NUMBER"));
}

TEST_P(FakeBothModes, SecondReadOfAColumnGivesTheSameText) {
    fake.result(kQuery).column("NAME", kVarchar, 20).row({"Ann"}).row({"Bob"});
    Run(GetParam());
    EXPECT_EQ(Statement->FieldAsString("NAME"), "Ann");
    // Repeated reads in one row give the same text and ignore case. After a fetch the new row's
    // value comes back.
    EXPECT_EQ(Statement->FieldAsString("name"), "Ann");
    ASSERT_TRUE(Statement->Fetch(fdNext, 1));
    EXPECT_EQ(Statement->FieldAsString("NAME"), "Bob");
    EXPECT_EQ(Statement->FieldAsString("NAME"), "Bob");
}

TEST_P(FakeBothModes, MissingColumnGivesEmptyValues) {
    // The pinned clock is 46000.5. A missing column's date comes back as 46000.0, the clock's
    // whole-day part, and none of these reads calls the fake.
    SetClock([] { return 46000.5; });
    fake.result(kQuery).column("NAME", kVarchar, 20).row({"Ann"});
    Run(GetParam());
    fake.clearLog();
    EXPECT_EQ(Statement->FieldIndex("missing"), -1);
    EXPECT_EQ(Statement->FieldAsString("missing"), "");
    EXPECT_EQ(Statement->FieldAsInteger("missing"), 0);
    EXPECT_FALSE(Statement->FieldAsBoolean("missing"));
    EXPECT_EQ(Statement->FieldAsDateTime("missing"), 46000.0);
    EXPECT_EQ(fake.log(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FakeBothModes, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bound" : "Unbound"; });

// ---- Unbound mode ----------------------------------------------------------------

TEST_F(FakeFieldsTest, UnboundReadsAskForTheDisplaySizeAsText) {
    fake.result(kQuery).column("NAME", kVarchar, 40).row({"  Ann Smith  "});
    Run(false);
    fake.clearLog();
    // An unbound text read asks for display size + 1 (40 → 41), and both leading and trailing
    // spaces are trimmed.
    EXPECT_EQ(Statement->FieldAsString("NAME"), "Ann Smith");
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=1,ctype=1,buflen=41)"));
}

TEST_F(FakeFieldsTest, UnboundIntegersAreConvertedByTheDriver) {
    fake.result(kQuery)
        .column("NAME", kVarchar, 5)
        .column("PRICE", kDecimal, 10)
        .row({"Ann", "12.50"});
    Run(false);
    fake.clearLog();
    // The integer read asks for ctype 4 with buflen 0, so the driver turns "12.50" into 12. The
    // same text gives 0 in bound mode.
    EXPECT_EQ(Statement->FieldAsInteger("PRICE"), 12);
    EXPECT_TRUE(Statement->FieldAsBoolean("PRICE"));
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=2,ctype=4,buflen=0)"));
}

TEST_F(FakeFieldsTest, UnboundLongTextAsksForItsLengthFirst) {
    fake.result(kQuery)
        .column("NOTE", kLongVarchar, 65535)
        .row({"a note of 23 characters"})
        .row({std::nullopt});
    Run(false);
    fake.clearLog();
    EXPECT_EQ(Statement->FieldAsString("NOTE"), "a note of 23 characters");
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=1,ctype=1,buflen=0)",
                                          "SQLGetData(col=1,ctype=1,buflen=24)"));
    ASSERT_TRUE(Statement->Fetch(fdNext, 1));
    fake.clearLog();
    // For a NULL long text only the length call is made; the read call is skipped.
    EXPECT_EQ(Statement->FieldAsString("NOTE"), "");
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=1,ctype=1,buflen=0)"));
}

TEST_F(FakeFieldsTest, UnboundValueLongerThanTheDisplaySizeIsCut) {
    fake.result(kQuery).column("CODE", kChar, 3).row({"ABCDEF"});
    Run(false);
    // The read is limited to the display size 3, so "ABCDEF" comes back as "ABC".
    EXPECT_EQ(Statement->FieldAsString("CODE"), "ABC");
}

TEST_F(FakeFieldsTest, UnboundColumnOfSizeZeroReadsEmptyWithoutACall) {
    fake.result(kQuery).column("CODE", kChar, 0).row({"ABC"});
    Run(false);
    fake.clearLog();
    // With a display size of zero, nothing is read and the field is empty.
    EXPECT_EQ(Statement->FieldAsString("CODE"), "");
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeFieldsTest, UnboundValuesAreReadOncePerRow) {
    fake.result(kQuery).column("NUMBER", kInteger, 11).row({"7"}).row({"8"});
    Run(false);
    fake.clearLog();
    EXPECT_EQ(Statement->FieldAsInteger("NUMBER"), 7);
    EXPECT_EQ(Statement->FieldAsInteger("number"), 7);
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), "7");
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), "7");
    // One call for the integer form and one for the text form: each is read once per row and then
    // reused. A fetch discards both, so the count goes from 2 to 4.
    EXPECT_EQ(fake.count("SQLGetData"), 2);
    ASSERT_TRUE(Statement->Fetch(fdNext, 1));
    EXPECT_EQ(Statement->FieldAsInteger("NUMBER"), 8);
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), "8");
    EXPECT_EQ(fake.count("SQLGetData"), 4);
}

struct TRetryCase {
    const char* Name;
    int SetPosCode;
    std::vector<std::string> Calls;
    const char* Text;
};

class FakeReadRetry : public FakeFieldsTest, public testing::WithParamInterface<TRetryCase> {};

// The integer read uses the column up; the text read then meets SQL_NO_DATA.
TEST_P(FakeReadRetry, RefreshesTheRowAndReadsAgainUnlessRefused) {
    fake.singleRead(true);
    fake.result(kQuery).column("NUMBER", kInteger, 11).row({"7"});
    Run(false);
    ASSERT_EQ(Statement->FieldAsInteger("NUMBER"), 7);
    if (GetParam().SetPosCode != kSuccess)
        fake.scriptReturnFor("SQLSetPos(1,1,0)", GetParam().SetPosCode);
    fake.clearLog();
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), GetParam().Text);
    EXPECT_EQ(fake.calls(), GetParam().Calls);
}

const std::string kTextRead = "SQLGetData(col=1,ctype=1,buflen=12)";
const std::string kRefresh = "SQLSetPos(1,1,0)";

// After a success or success-with-info refresh, one more read gets "7". An error stops right after
// the refresh, with empty text. An invalid-handle code is not treated as a refusal, so the read is
// retried, but the retry finds nothing and the text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeReadRetry,
    testing::Values(
        TRetryCase{"Refreshed", kSuccess, {kTextRead, kRefresh, kTextRead}, "7"},
        TRetryCase{"RefreshedWithInfo", kSuccessWithInfo, {kTextRead, kRefresh, kTextRead}, "7"},
        TRetryCase{"RefreshRefused", kError, {kTextRead, kRefresh}, ""},
        TRetryCase{"RefreshInvalidHandleStillRetries",
                   kInvalidHandle,
                   {kTextRead, kRefresh, kTextRead},
                   ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Column names ------------------------------------------------------------------

TEST_F(FakeFieldsTest, FieldIndexIgnoresCaseTakesTheFirstOfTwinsAndRejectsLongNames) {
    const std::string name128(128, 'C');
    // The fourth column name is 130 characters long.
    fake.result(kQuery)
        .column("Number", kInteger, 11)
        .column("name", kVarchar, 10)
        .column("NAME", kVarchar, 10)
        .column(name128 + "XY", kVarchar, 10)
        .row({"7", "first", "second", "long"});
    Run(false);
    EXPECT_EQ(Statement->FieldIndex("NUMBER"), 0);
    EXPECT_EQ(Statement->FieldIndex("number"), 0);
    EXPECT_EQ(Statement->FieldIndex("nUmBeR"), 0);
    EXPECT_EQ(Statement->FieldIndex("Name"), 1);
    // Column names compare without case and the first of the twins wins: "NAME" reads column 1,
    // "first", not the "NAME" column itself.
    EXPECT_EQ(Statement->FieldAsString("NAME"), "first");
    // Stored names keep 128 characters, so the 128-character query matches column 3 in any case. A
    // query longer than 128 characters, even the column's full name, gives -1, and so does an
    // empty one.
    EXPECT_EQ(Statement->FieldIndex(name128), 3);
    EXPECT_EQ(Statement->FieldIndex(std::string(128, 'c')), 3);
    EXPECT_EQ(Statement->FieldIndex(name128 + "X"), -1);
    EXPECT_EQ(Statement->FieldIndex(name128 + "XY"), -1);
    EXPECT_EQ(Statement->FieldIndex(""), -1);
}

// ---- Date and time values -----------------------------------------------------------

TDateTime Date(int year, int month, int day) {
    TDateTime value = 0;
    // The test fails if the date cannot be encoded; the value then stays 0.
    EXPECT_TRUE(TryEncodeDate(year, month, day, value));
    return value;
}

TDateTime Time(int hour, int minute, int second) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, value));
    return value;
}

struct TDateTimeCase {
    const char* Name;
    int Type;
    long long DisplaySize;
    Cell Value;
    TDateTime (*Expected)();
};

// The pinned clock: 17 December 2026, 10:30:15.
TDateTime PinnedNow() {
    return ComposeDateTime(Date(2026, 12, 17), Time(10, 30, 15));
}

class FakeDateTime : public FakeFieldsTest,
                     public testing::WithParamInterface<std::tuple<TDateTimeCase, bool>> {};

TEST_P(FakeDateTime, FollowsTheColumnType) {
    // Each case runs once bound and once unbound.
    const auto& [c, bound] = GetParam();
    SetClock(PinnedNow);
    fake.result(kQuery).column("VALUE", c.Type, c.DisplaySize).row({c.Value});
    Run(bound);
    EXPECT_DOUBLE_EQ(Statement->FieldAsDateTime("VALUE"), c.Expected());
}

// Date, time and timestamp columns convert their text, and a fraction of a second is dropped. A
// date held in a text or integer column is ignored, and today's date from the clock comes back
// instead. A NULL date or timestamp gives 0, while a NULL time gives the clock's time of day.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeDateTime,
    testing::Combine(
        testing::Values(
            TDateTimeCase{"Date", kDate, 10, "2024-05-01", [] { return Date(2024, 5, 1); }},
            TDateTimeCase{"Time", kTime, 8, "08:15:30", [] { return Time(8, 15, 30); }},
            TDateTimeCase{"Timestamp", kTimestamp, 19, "2024-05-01 08:15:30",
                          [] { return ComposeDateTime(Date(2024, 5, 1), Time(8, 15, 30)); }},
            TDateTimeCase{"TimestampWithFraction", kTimestamp, 26, "2024-05-01 08:15:30.250000",
                          [] { return ComposeDateTime(Date(2024, 5, 1), Time(8, 15, 30)); }},
            TDateTimeCase{"DateInATextColumnIsToday", kVarchar, 20, "2024-05-01",
                          [] { return Date(2026, 12, 17); }},
            TDateTimeCase{"IntegerColumnIsToday", kInteger, 11, "20240501",
                          [] { return Date(2026, 12, 17); }},
            TDateTimeCase{"NullDateIsZero", kDate, 10, std::nullopt, [] { return 0.0; }},
            TDateTimeCase{"NullTimeIsTheTimeOfDay", kTime, 8, std::nullopt,
                          [] { return Time(10, 30, 15); }},
            TDateTimeCase{"NullTimestampIsZero", kTimestamp, 19, std::nullopt, [] { return 0.0; }}),
        testing::Bool()),
    [](const auto& info) {
        // Test names join the case name and the mode, such as "DateBound".
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) ? "Bound" : "Unbound");
    });

// ---- Describing ------------------------------------------------------------------------

TEST_F(FakeFieldsTest, UseDescribeColReplacesTheThreeAttributeCalls) {
    fake.result(kQuery).column("id", kInteger, 11).column("Stamp", kTimestamp, 19).row({"1"});
    // Info type 81 set to 0 makes this statement use bound mode.
    fake.infoUInt(81, 0);
    Connection = Connected();
    Connection->UseDescribeCol = true;
    Statement = std::make_unique<TODBCStatement>(*Connection);
    fake.clearLog();
    ASSERT_TRUE(Statement->Execute(kQuery));
    EXPECT_EQ(fake.count("SQLColAttribute"), 0);
    EXPECT_THAT(
        Matching(fake.calls(), "SQLDescribeCol"),
        ElementsAre("SQLDescribeCol(col=1,buflen=254)", "SQLDescribeCol(col=2,buflen=254)"));
    const TColInfoList& columns = Statement->Columns();
    ASSERT_EQ(columns.Count(), 2);
    // The name comes back upper-cased ("Stamp" becomes "STAMP"). Binding still follows the size
    // rules: 11 + 21 = 32 and 19 + 1 = 20.
    EXPECT_STREQ(columns[1].ColumnName, "STAMP");
    EXPECT_EQ(columns[1].ColumnType, ctTimestamp);
    EXPECT_EQ(columns[1].ColumnSize, 19);
    EXPECT_THAT(
        Matching(fake.calls(), "SQLBindCol"),
        ElementsAre("SQLBindCol(col=1,ctype=1,buflen=32)", "SQLBindCol(col=2,ctype=1,buflen=20)"));
}

TEST_F(FakeFieldsTest, FailedConciseTypeCallDescribesText) {
    fake.result(kQuery).column("NUMBER", kInteger, 11).row({"7"});
    // The type query for column 1 fails. The column falls back to text and keeps its display size
    // 11, so the later read is a text SQLGetData with 11 + 1 = 12.
    fake.scriptReturnFor("SQLColAttribute(col=1,field=2,buflen=-6)", kError);
    Open(false);
    Connection->ShowErrors = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Statement->Execute(kQuery));
    // The type query is the one describe call whose failure is not reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(Statement->Columns().Count(), 1);
    EXPECT_EQ(Statement->Columns()[0].ColumnType, ctText);
    EXPECT_EQ(Statement->Columns()[0].ColumnSize, 11);
    fake.clearLog();
    EXPECT_EQ(Statement->FieldAsString("NUMBER"), "7");
    EXPECT_THAT(fake.calls(), ElementsAre("SQLGetData(col=1,ctype=1,buflen=12)"));
}

TEST_F(FakeFieldsTest, FailedDisplaySizeCallIsReportedAndGivesSizeZero) {
    fake.diag("HY091", 1, "Invalid descriptor field", 3);
    fake.result(kQuery).column("NAME", kVarchar, 40).row({"Ann"});
    // The display-size query fails. The failure is reported with the "Stmt Error:" prefix, the
    // size becomes 0, and binding then uses the size-zero length of 11.
    fake.scriptReturnFor("SQLColAttribute(col=1,field=6,buflen=-6)", kError);
    Open(true);
    Connection->ShowErrors = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Statement->Execute(kQuery));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Stmt Error: Invalid descriptor field. State:  HY091\n");
    EXPECT_EQ(Statement->Columns()[0].ColumnSize, 0);
    EXPECT_THAT(Matching(fake.calls(), "SQLBindCol"),
                ElementsAre("SQLBindCol(col=1,ctype=1,buflen=11)"));
}

} // namespace
} // namespace fakeodbctest
