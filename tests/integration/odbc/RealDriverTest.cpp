// The ODBC layer against the real unixODBC driver manager and the SQLite,
// MariaDB and PostgreSQL drivers.
#include "odbc/ODBC.h"
#include "support/TargetTest.h"

#include <gtest/gtest.h>

namespace {

// Date plus time of day as one TDateTime; At(2024, 2, 3) is midnight on 3 February 2024.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, date));
    EXPECT_TRUE(TryEncodeTime(h, n, s, 0, time));
    return date + time;
}

// Connection-string text that names the server (the database goes in its own pair).
std::string ServerOptions(const TDbTarget& target) {
    // SQLite has no server, so it gets only a journal mode option.
    if (target.Name == "sqlite")
        return "JournalMode=WAL";
    const std::string port = std::to_string(target.Port);
    // The PostgreSQL driver takes Servername and Port keys; with host db and port 5432 this gives
    // "Servername=db;Port=5432".
    if (target.Name == "postgresql")
        return "Servername=" + target.Host + ";Port=" + port;
    return "SERVER=" + target.Host + ";PORT=" + port;
}

// Connects without a data source name, passing the driver, the database and the server options
// separately.
bool ConnectByDriver(TODBC& connection, const TDbTarget& target, bool manualCommit) {
    return connection.Connect("", target.User, target.Password, target.Database, manualCommit,
                              target.Driver, ServerOptions(target));
}

// Connects through the data source name set up for the target; the driver and the options stay
// empty.
bool ConnectByDsn(TODBC& connection, const TDbTarget& target, bool manualCommit) {
    return connection.Connect(target.Dsn, target.User, target.Password, "", manualCommit, "", "");
}

void CreateProbeTable(const TDbTarget& target) {
    // MariaDB gets DATETIME and the others TIMESTAMP. Row 1 fills every column, row 2 has only
    // NULLs, and row 3 has a padded name, a negative amount and an empty note.
    const std::string stampType = target.Name == "mariadb" ? "DATETIME" : "TIMESTAMP";
    RunSql(target, "CREATE TABLE probe (id INTEGER, name VARCHAR(40), stamp " + stampType +
                       " NULL, day DATE NULL, amount DECIMAL(10,2), note TEXT);"
                       "INSERT INTO probe VALUES (1, 'O''Hara', '2024-05-01 10:20:30', "
                       "'2024-02-03', 12.50, 'long note');"
                       "INSERT INTO probe VALUES (2, NULL, NULL, NULL, NULL, NULL);"
                       "INSERT INTO probe VALUES (3, '  padded  ', '2025-03-01 23:59:59', "
                       "'2025-03-01', -7.00, '');");
}

class RealDriver : public testing::TestWithParam<std::string> {};

TEST_P(RealDriver, ConnectsByDataSourceNameAndByDriverString) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    // MariaDB is reported as dkMySQL, because its driver is registered under a MySQL name; the
    // others give dkUnknown.
    const TDatabaseKind expectedKind = target.Name == "mariadb" ? dkMySQL : dkUnknown;

    TODBC byDsn;
    ASSERT_TRUE(ConnectByDsn(byDsn, target, false));
    EXPECT_TRUE(byDsn.Connected());
    // The data source's driver description, as the driver manager lists it.
    EXPECT_EQ(byDsn.ConnectionInfo(), target.Driver);
    EXPECT_EQ(byDsn.DatabaseKind(), expectedKind);
    // BindColumns is false for all three targets.
    EXPECT_FALSE(byDsn.BindColumns()); // all three read any column in any order

    TODBC byDriver;
    ASSERT_TRUE(ConnectByDriver(byDriver, target, true));
    EXPECT_FALSE(byDriver.ConnectionInfo().empty()); // the completed string: never printed
    EXPECT_EQ(byDriver.DatabaseKind(), expectedKind);

    TODBC wrongPassword;
    // SQLite is skipped, as it takes no password.
    if (target.Name != "sqlite") {
        EXPECT_FALSE(wrongPassword.Connect("", target.User, "not-the-password", target.Database,
                                           false, target.Driver, ServerOptions(target)));
        EXPECT_FALSE(wrongPassword.Connected());
    }
}

TEST_P(RealDriver, ExecuteReportsEachKindOfOutcome) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement statement(connection);

    EXPECT_TRUE(statement.Execute("select * from probe order by id"));
    EXPECT_FALSE(statement.Eof());
    EXPECT_EQ(statement.FieldAsInteger("id"), 1);

    // No row: Execute returns false and Eof is set.
    EXPECT_FALSE(statement.Execute("SELECT * FROM probe WHERE id = 99"));
    EXPECT_TRUE(statement.Eof());

    // Zero rows touched: MariaDB answers success, the others SQL_NO_DATA.
    const bool noDataDriver = target.Name != "mariadb";
    // A statement that changes nothing still counts as success, and only Eof shows whether the
    // driver answered with no data.
    EXPECT_TRUE(statement.Execute("DELETE FROM probe WHERE id = 99"));
    EXPECT_EQ(statement.Eof(), noDataDriver);
    EXPECT_TRUE(statement.Execute("UPDATE probe SET name = 'x' WHERE id = 99"));
    EXPECT_EQ(statement.Eof(), noDataDriver);

    EXPECT_TRUE(statement.Execute("INSERT INTO probe (id) Values (4)"));
    EXPECT_FALSE(statement.Eof());

    // A syntax error is also false, but Eof stays false, which tells a failure apart from an empty
    // result.
    EXPECT_FALSE(statement.Execute("SELEC oops FROM nowhere"));
    EXPECT_FALSE(statement.Eof());

    // A query led by a blank is not recognised as one: no first row is fetched.
    EXPECT_TRUE(statement.Execute(" SELECT * FROM probe WHERE id = 99"));
    EXPECT_FALSE(statement.Eof());
}

TEST_P(RealDriver, ReadsNullIntegerTextDateAndTimestampValues) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement statement(connection);
    ASSERT_TRUE(statement.Execute("SELECT * FROM probe ORDER BY id"));

    // Column names match whatever their case, as "ID" and "Stamp" show.
    EXPECT_EQ(statement.FieldAsInteger("ID"), 1);
    EXPECT_EQ(statement.FieldAsString("name"), "O'Hara");
    EXPECT_EQ(statement.FieldAsString("name"), "O'Hara"); // the same column read twice
    EXPECT_EQ(statement.FieldAsDateTime("stamp"), At(2024, 5, 1, 10, 20, 30));
    EXPECT_EQ(statement.FieldAsDateTime("Stamp"), At(2024, 5, 1, 10, 20, 30));
    EXPECT_EQ(statement.FieldAsDateTime("day"), At(2024, 2, 3));
    // The decimal 12.50 is read as 12.
    EXPECT_EQ(statement.FieldAsInteger("amount"), 12); // a decimal read as integer
    EXPECT_EQ(statement.FieldAsString("note"), "long note");
    // A non-zero integer reads as true.
    EXPECT_TRUE(statement.FieldAsBoolean("id"));
    // A text column read as a date gives today, whatever it holds.
    EXPECT_EQ(statement.FieldAsDateTime("name"), Today());
    // A column the result does not have reads as an empty string or 0, not as an error.
    EXPECT_EQ(statement.FieldAsString("missing"), "");
    EXPECT_EQ(statement.FieldAsInteger("missing"), 0);

    // Fetch moves one row forward. Row 2 holds only NULLs, which read as "", 0 and false.
    ASSERT_TRUE(statement.Fetch(fdNext, 1));
    EXPECT_EQ(statement.FieldAsInteger("id"), 2);
    EXPECT_EQ(statement.FieldAsString("name"), "");
    EXPECT_EQ(statement.FieldAsDateTime("stamp"), 0);
    EXPECT_EQ(statement.FieldAsDateTime("day"), 0);
    EXPECT_EQ(statement.FieldAsInteger("amount"), 0);
    EXPECT_FALSE(statement.FieldAsBoolean("amount"));
    EXPECT_EQ(statement.FieldAsString("note"), "");

    ASSERT_TRUE(statement.Fetch(fdNext, 1));
    // The stored "  padded  " comes back without its outer blanks.
    EXPECT_EQ(statement.FieldAsString("name"), "padded");
    EXPECT_EQ(statement.FieldAsInteger("amount"), -7);
    EXPECT_EQ(statement.FieldAsDateTime("stamp"), At(2025, 3, 1, 23, 59, 59));
    // Fetching past the last row returns false.
    EXPECT_FALSE(statement.Fetch(fdNext, 1));
}

TEST_P(RealDriver, TwoColumnsOfOneNameReadTheFirst) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement statement(connection);
    ASSERT_TRUE(statement.Execute("SELECT p.id, q.id FROM probe p, probe q "
                                  "WHERE p.id = 1 AND q.id = 3"));
    // The second column's name is expected in upper case, "ID".
    ASSERT_EQ(statement.Columns().Count(), 2);
    EXPECT_STREQ(statement.Columns()[1].ColumnName, "ID");
    // Of two columns with one name, the first is read: p.id gives 1, not q.id's 3.
    EXPECT_EQ(statement.FieldAsInteger("id"), 1);
}

TEST_P(RealDriver, RowsDeletedWhileASelectIsFetchedAreAllSeen) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement queue(connection);
    TODBCStatement writer(connection);
    std::vector<int> seen;
    // The loop stops at the first Fetch that returns false, while a second statement on the same
    // connection updates and deletes each row as it is read.
    for (bool more = queue.Execute("SELECT * FROM probe ORDER BY id"); more;
         more = queue.Fetch(fdNext, 1)) {
        const int id = queue.FieldAsInteger("id");
        seen.push_back(id);
        EXPECT_TRUE(writer.ExecuteFmt("UPDATE probe SET name = 'seen' WHERE id = %d",
                                      {static_cast<long long>(id)}));
        EXPECT_TRUE(
            writer.ExecuteFmt("DELETE FROM probe WHERE id = %d", {static_cast<long long>(id)}));
    }
    // All three rows are still delivered even though each was deleted before the next fetch.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(RunSql(target, "SELECT COUNT(*) FROM probe;"), "0\n");
}

// A reader in auto-commit mode sees a manual-commit connection's rows only once they are
// committed.
TEST_P(RealDriver, ManualCommitConnectionCommitsAndRollsBack) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC reader;
    ASSERT_TRUE(ConnectByDsn(reader, target, false));
    TODBCStatement check(reader);
    {
        TODBC manual;
        ASSERT_TRUE(ConnectByDriver(manual, target, true));
        TODBCStatement insert(manual);
        ASSERT_TRUE(insert.Execute("INSERT INTO probe (id) Values (10)"));
        // Rolled back, so the reader must not find id 10.
        EXPECT_TRUE(manual.EndTransaction(false));
        EXPECT_FALSE(check.Execute("SELECT * FROM probe WHERE id = 10"));

        ASSERT_TRUE(insert.Execute("INSERT INTO probe (id) Values (11)"));
        EXPECT_TRUE(manual.EndTransaction(true));
        EXPECT_TRUE(check.Execute("SELECT * FROM probe WHERE id = 11"));

        // Left open: committed when the connection goes away.
        ASSERT_TRUE(insert.Execute("INSERT INTO probe (id) Values (12)"));
    }
    // Row 12 was never ended explicitly, yet it is visible once the manual connection is
    // destroyed.
    EXPECT_TRUE(check.Execute("SELECT * FROM probe WHERE id = 12"));
}

TEST_P(RealDriver, DisconnectReleasesStatementsAndReconnects) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    CreateProbeTable(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    auto statement = std::make_unique<TODBCStatement>(connection);
    ASSERT_TRUE(statement->HandleAllocated());
    // The connection keeps a list of its statements, one slot per statement.
    ASSERT_EQ(connection.Statements().size(), 1u);
    connection.Disconnect();
    EXPECT_FALSE(connection.Connected());
    // Disconnect frees each statement's handle and clears its slot, so later calls on that
    // statement fail without touching the driver.
    EXPECT_EQ(connection.Statements()[0], nullptr);
    EXPECT_FALSE(statement->HandleAllocated());
    EXPECT_FALSE(statement->Execute("SELECT * FROM probe"));
    statement.reset(); // freeing it afterwards is harmless

    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement again(connection);
    // After the reconnect, the cleared slot is reused rather than a second one being added.
    EXPECT_EQ(connection.Statements().size(), 1u); // the free slot is reused
    EXPECT_TRUE(again.Execute("SELECT * FROM probe"));
}

// One run per database kind, named after the kind.
INSTANTIATE_TEST_SUITE_P(Db, RealDriver, testing::ValuesIn(TargetKinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
