/*
 * Tests the fake's result sets. SetUp scripts one set for the exact text SELECT * FROM card: two
 * columns and two rows, where the second row's Holder is NULL. It also adds a catch-all set keyed
 * by std::nullopt, which answers any other executed text. Each test executes, reads columns
 * through descriptions, bound buffers, SQLGetData or scrolling, and checks both the values and the
 * calls the fake logs.
 */
#include "OdbcApi.h"

#include <cstdint>
#include <cstring>

namespace {

class ResultSetTest : public FakeOdbcTest {
protected:
    void SetUp() override {
        FakeOdbcTest::SetUp();
        fake.result("SELECT * FROM card")
            .column("ID", SQL_INTEGER, 11)
            .column("Holder", SQL_VARCHAR, 40)
            .row({"17", "Ann Lee"})
            .row({"-4", std::nullopt});
        // Passing std::nullopt as the text registers the set used when no exact text matches, as
        // the OTHER and INSERT checks show.
        fake.result(std::nullopt).column("OTHER", SQL_CHAR, 1);
    }

    std::string columnName(SQLUSMALLINT number) {
        char name[254] = "";
        SQLSMALLINT length = 0;
        // SQL_DESC_NAME is a text attribute, so the name goes into the character buffer and its
        // length into length; the string is built from that length.
        api.SQLColAttribute(stmt, number, SQL_DESC_NAME, name, sizeof name, &length, nullptr);
        return std::string(name, static_cast<std::size_t>(length));
    }
    SQLLEN numericAttribute(SQLUSMALLINT number, SQLUSMALLINT field) {
        SQLLEN value = 0;
        // Numeric attributes come back through the last argument, with a null buffer and
        // SQL_IS_INTEGER passed as its length.
        api.SQLColAttribute(stmt, number, field, nullptr, SQL_IS_INTEGER, nullptr, &value);
        return value;
    }
};

TEST_F(ResultSetTest, DescribesColumnsOfTheMatchingResultSet) {
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    api.SQLNumResultCols(stmt, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(columnName(2), "Holder");
    EXPECT_EQ(numericAttribute(1, SQL_DESC_DISPLAY_SIZE), 11);
    EXPECT_EQ(numericAttribute(1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    char name[4];
    SQLSMALLINT nameLength = 0, type = 0;
    SQLULEN size = 0;
    // The four-byte buffer takes three characters plus a NUL, giving Hol. nameLength still reports
    // all six characters of Holder, so the call warns with SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(api.SQLDescribeCol(stmt, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name,
                                 &nameLength, &type, &size, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "Hol");
    EXPECT_EQ(nameLength, 6);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 40u);
    // Index 2 is the call after SQLExecDirect and SQLNumResultCols. 1011 is the code of
    // SQL_DESC_NAME, and 254 is sizeof name in columnName.
    EXPECT_EQ(fake.calls()[2], "SQLColAttribute(col=2,field=1011,buflen=254)");
}

TEST_F(ResultSetTest, OtherTextsGetTheResultSetForAnyText) {
    ASSERT_EQ(exec("SELECT x FROM y"), SQL_SUCCESS);
    EXPECT_EQ(columnName(1), "OTHER");
}

TEST_F(ResultSetTest, BoundReadingCutsTextAndLeavesNullBuffersUntouched) {
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    char id[4], holder[5];
    SQLLEN idIndicator = 0, holderIndicator = 0;
    api.SQLBindCol(stmt, 1, SQL_C_CHAR, id, sizeof id, &idIndicator);
    api.SQLBindCol(stmt, 2, SQL_C_CHAR, holder, sizeof holder, &holderIndicator);
    // Worked example: holder has 5 bytes, so 4 of the 7 characters in Ann Lee are copied plus a
    // NUL, and holderIndicator keeps the full 7. id fits, so it reads 17 with indicator 2.
    ASSERT_EQ(api.SQLFetch(stmt), SQL_SUCCESS_WITH_INFO); // a value was cut
    EXPECT_STREQ(id, "17");
    EXPECT_EQ(idIndicator, 2);
    EXPECT_STREQ(holder, "Ann ");
    EXPECT_EQ(holderIndicator, 7);
    // Cleared so the next checks can show that a NULL value leaves the bound buffer as it was and
    // sets only the indicator.
    holder[0] = '\0';
    ASSERT_EQ(api.SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(id, "-4");
    EXPECT_EQ(holder[0], '\0');
    EXPECT_EQ(holderIndicator, SQL_NULL_DATA);
    EXPECT_EQ(api.SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(fake.calls()[1], "SQLBindCol(col=1,ctype=1,buflen=4)");
}

TEST_F(ResultSetTest, ScrollingMovesThroughTheRows) {
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    std::int32_t id = 0;
    SQLLEN indicator = 0;
    // With two rows, LAST lands on -4 and PRIOR on 17. A second PRIOR leaves the set and gives
    // SQL_NO_DATA, and so does ABSOLUTE 3.
    ASSERT_EQ(api.SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    api.SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &indicator);
    EXPECT_EQ(id, -4);
    ASSERT_EQ(api.SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    api.SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &indicator);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(api.SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
    EXPECT_EQ(api.SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_NO_DATA);
}

TEST_F(ResultSetTest, UnboundReadingReportsLengthsCutsTextAndMarksNull) {
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    ASSERT_EQ(api.SQLFetch(stmt), SQL_SUCCESS);
    char scratch[1];
    SQLLEN indicator = 0;
    // A buffer length of zero is a length query: nothing fits, the indicator gets the full 7, and
    // the call warns.
    EXPECT_EQ(api.SQLGetData(stmt, 2, SQL_C_CHAR, scratch, 0, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, 7);
    char holder[4];
    EXPECT_EQ(api.SQLGetData(stmt, 2, SQL_C_CHAR, holder, sizeof holder, &indicator),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(holder, "Ann");
    EXPECT_EQ(indicator, 7);
    std::int32_t id = 0;
    // SQL_C_LONG is fixed size, so buffer length 0 still yields the value, and the indicator is 4,
    // the size of the 32-bit integer.
    EXPECT_EQ(api.SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(indicator, 4);
    ASSERT_EQ(api.SQLFetch(stmt), SQL_SUCCESS);
    // This marker shows that reading the NULL Holder of row two leaves the buffer untouched.
    std::strcpy(holder, "old");
    EXPECT_EQ(api.SQLGetData(stmt, 2, SQL_C_CHAR, holder, sizeof holder, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_STREQ(holder, "old");
    EXPECT_EQ(fake.calls().back(), "SQLGetData(col=2,ctype=1,buflen=4)");
}

TEST_F(ResultSetTest, SingleReadAnswersNoDataUntilSetPosRefreshes) {
    // In single-read mode, a column value reads once per position. SQLSetPos with SQL_REFRESH
    // makes it readable again.
    fake.singleRead(true);
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    ASSERT_EQ(api.SQLFetch(stmt), SQL_SUCCESS);
    char holder[16];
    SQLLEN indicator = 0;
    auto read = [&] {
        return api.SQLGetData(stmt, 2, SQL_C_CHAR, holder, sizeof holder, &indicator);
    };
    // A length query does not count as a read.
    EXPECT_EQ(api.SQLGetData(stmt, 2, SQL_C_CHAR, holder, 0, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(read(), SQL_SUCCESS);
    EXPECT_EQ(read(), SQL_NO_DATA);
    EXPECT_EQ(api.SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(read(), SQL_SUCCESS);
    EXPECT_STREQ(holder, "Ann Lee");
    // This is second to last because one more read follows it. The arguments appear as the row and
    // the numeric codes of SQL_REFRESH and SQL_LOCK_NO_CHANGE.
    EXPECT_EQ(fake.calls()[fake.calls().size() - 2], "SQLSetPos(1,1,0)");
}

TEST_F(ResultSetTest, ClosingTheCursorEndsTheResultSet) {
    ASSERT_EQ(exec("SELECT * FROM card"), SQL_SUCCESS);
    // A second execute fails while the first result set is still open. SQL_CLOSE ends that set,
    // and fetching fails afterwards because no set remains.
    EXPECT_EQ(exec("SELECT * FROM card"), SQL_ERROR); // cursor still open
    api.SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(api.SQLFetch(stmt), SQL_ERROR);
    ASSERT_EQ(exec("INSERT INTO card VALUES (1)"), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    api.SQLNumResultCols(stmt, &count);
    EXPECT_EQ(count, 1); // the result set for any text
}

} // namespace
