// Values of an earlier result never answer for a later execution or after the
// statement lost its handle.
#include "FakeOdbcFixture.h"

namespace fakeodbctest {
namespace {

class FakeStaleValuesTest : public FakeOdbcTest {};

TEST_F(FakeStaleValuesTest, FailedExecutionForgetsThePreviousRow) {
    fake.result(std::string("SELECT * FROM card WHERE number = 1"))
        .column("LAST_NAME", kVarchar, 40)
        .row({"Smith"});
    fake.scriptExec("SELECT * FROM card WHERE number = 2", kError);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_FALSE(statement.BindColumns());
    ASSERT_TRUE(statement.Execute("SELECT * FROM card WHERE number = 1"));
    EXPECT_EQ(statement.FieldAsString("last_name"), "Smith");
    // The failed execution clears the earlier row, so the field reads empty and not Smith; the
    // lowercase name still finds the column LAST_NAME.
    EXPECT_FALSE(statement.Execute("SELECT * FROM card WHERE number = 2"));
    EXPECT_EQ(statement.FieldAsString("last_name"), "");
}

TEST_F(FakeStaleValuesTest, FieldReadsAfterDisconnectMakeNoCall) {
    fake.result(std::string("SELECT * FROM card")).column("LAST_NAME", kVarchar, 40).row({"Smith"});
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_TRUE(statement.Execute("SELECT * FROM card"));
    // Disconnect frees the statement's handle along with the connection's.
    connection->Disconnect();
    ASSERT_FALSE(statement.HandleAllocated());
    fake.clearLog();
    // Each read answers its empty value, an empty string, 0 and index -1, from the statement
    // alone, without asking the driver.
    EXPECT_EQ(statement.FieldAsString("last_name"), "");
    EXPECT_EQ(statement.FieldAsInteger("last_name"), 0);
    EXPECT_EQ(statement.FieldIndex("last_name"), -1);
    EXPECT_TRUE(fake.calls().empty()) << testing::PrintToString(fake.calls());
}

} // namespace
} // namespace fakeodbctest
