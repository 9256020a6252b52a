// TTransaction's calls: auto-commit off at the start; at the end a rollback
// of whatever is left before auto-commit goes on again (which would commit
// it), none after a successful commit; nothing at all when the driver keeps
// auto-commit on.
#include "FakeOdbcFixture.h"
#include "odbc/Transaction.h"

namespace fakeodbctest {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Fixture that adds a filter over the fake driver's call log, so each test can compare only the
// calls a transaction makes.
class FakeTransaction : public FakeOdbcTest {
protected:
    // A line is kept when it starts with "SQLSetConnectAttr(102," or "SQLEndTran(" (rfind at
    // position 0 is a prefix test), in the order the fake logged them.
    std::vector<std::string> TransactionCalls() const {
        std::vector<std::string> calls;
        for (const std::string& line : fake.calls())
            if (line.rfind("SQLSetConnectAttr(102,", 0) == 0 || line.rfind("SQLEndTran(", 0) == 0)
                calls.push_back(line);
        return calls;
    }
};

TEST_F(FakeTransaction, RollsBackWhatIsLeftBeforeAutoCommitReturns) {
    auto connection = Connected();
    // Clearing the log after Connected keeps the connect sequence's own calls out of the
    // comparison.
    fake.clearLog();
    {
        TTransaction transaction(*connection);
        EXPECT_TRUE(transaction.Active());
        EXPECT_TRUE(transaction.Commit());
        // The explicit rollback after the commit brings back the closing rollback: the log holds
        // the commit, this rollback, and then a second "SQLEndTran(2,1)" from the destructor
        // before attribute 102 is set back to 1.
        EXPECT_TRUE(transaction.Rollback());
    }
    EXPECT_THAT(TransactionCalls(),
                ElementsAre("SQLSetConnectAttr(102,0)", "SQLEndTran(2,0)", "SQLEndTran(2,1)",
                            "SQLEndTran(2,1)", "SQLSetConnectAttr(102,1)"));
}

TEST_F(FakeTransaction, EndsWithoutARollbackAfterASuccessfulCommit) {
    auto connection = Connected();
    fake.clearLog();
    {
        TTransaction transaction(*connection);
        EXPECT_TRUE(transaction.Commit());
    }
    EXPECT_THAT(TransactionCalls(), ElementsAre("SQLSetConnectAttr(102,0)", "SQLEndTran(2,0)",
                                                "SQLSetConnectAttr(102,1)"));
}

TEST_F(FakeTransaction, AFailedCommitIsRolledBackAtTheEnd) {
    auto connection = Connected();
    fake.clearLog();
    // The commit is scripted to fail, so the destructor still rolls back before restoring the
    // attribute.
    fake.scriptReturnFor("SQLEndTran(2,0)", kError);
    {
        TTransaction transaction(*connection);
        EXPECT_FALSE(transaction.Commit());
    }
    EXPECT_THAT(TransactionCalls(), ElementsAre("SQLSetConnectAttr(102,0)", "SQLEndTran(2,0)",
                                                "SQLEndTran(2,1)", "SQLSetConnectAttr(102,1)"));
}

TEST_F(FakeTransaction, FailedCommitIsReported) {
    auto connection = Connected();
    TTransaction transaction(*connection);
    // The failure is scripted after construction, so only the commit is affected; this test checks
    // just the reported result, not the log.
    fake.scriptReturnFor("SQLEndTran(2,0)", kError);
    EXPECT_FALSE(transaction.Commit());
}

TEST_F(FakeTransaction, WithoutManualModeEveryStatementStandsAlone) {
    auto connection = Connected();
    fake.clearLog();
    // When switching the attribute to 0 fails, Active is false, Commit reports true, Rollback
    // false, and neither an end-of-transaction call nor the restore follows.
    fake.scriptReturnFor("SQLSetConnectAttr(102,0)", kError);
    {
        TTransaction transaction(*connection);
        EXPECT_FALSE(transaction.Active());
        EXPECT_TRUE(transaction.Commit());
        EXPECT_FALSE(transaction.Rollback());
    }
    EXPECT_THAT(TransactionCalls(), ElementsAre("SQLSetConnectAttr(102,0)"));
}

TEST_F(FakeTransaction, ANeverConnectedConnectionStaysUntouched) {
    // A default-constructed TODBC was never connected, so the transaction issues no driver call at
    // all.
    TODBC connection;
    fake.clearLog();
    {
        TTransaction transaction(connection);
        EXPECT_FALSE(transaction.Active());
    }
    EXPECT_THAT(TransactionCalls(), IsEmpty());
}

} // namespace
} // namespace fakeodbctest
