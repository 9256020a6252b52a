/*
 * Creates a fresh database of a given kind (SQLite, MariaDB or PostgreSQL) on each call and
 * registers an ODBC data source for it. MakeTarget draws a new serial and picks a maker by kind.
 * Each maker checks for its ODBC driver, and for the servers obtains the shared private server,
 * then creates the database file or database and adds a data source whose name carries the serial.
 * A kind that cannot be provided goes through Unavailable, which skips or throws depending on
 * OSTREVIN_REQUIRE_SERVERS.
 */
#include "support/Targets.h"

#include "support/OdbcConfig.h"
#include "support/PrivateMariaDb.h"
#include "support/PrivatePostgres.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Counts from 1 in each program. A serial is drawn even for kinds that turn out to be unavailable,
// so serials of made targets can have gaps but never repeat.
int NextSerial() {
    static int serial = 0;
    return ++serial;
}

// Created on first use, and removed with every SQLite file in it when the program's statics are
// destroyed.
TTempDir& SqliteFolder() {
    static TTempDir folder("ostrevin-sqlite");
    return folder;
}

std::optional<TDbTarget> Unavailable(const std::string& why, std::string* reason) {
    // On CI the reason becomes an exception, so a missing server fails the run instead of skipping
    // it.
    if (ServersRequired())
        throw std::runtime_error(why + " (OSTREVIN_REQUIRE_SERVERS=1)");
    // reason may be null, as it is when AvailableTargets calls.
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<TDbTarget> MakeSqlite(int serial, std::string* reason) {
    TOdbcConfig& odbc = TOdbcConfig::Instance();
    if (!odbc.HasDriver("SQLite3") || !HaveProgram("sqlite3"))
        return Unavailable("SQLite ODBC driver or sqlite3 missing (libsqliteodbc, sqlite3)",
                           reason);
    TDbTarget target;
    target.Name = "sqlite";
    target.Driver = "SQLite3";
    target.Database = SqliteFolder().File("cards" + std::to_string(serial) + ".db");
    // WAL is a property of the file: set it before anyone connects.
    const TRunResult created = RunProcess({"sqlite3", "-batch", target.Database},
                                          TRunOptions().WithInput("PRAGMA journal_mode=WAL;\n"));
    if (!created.Ok())
        throw std::runtime_error("cannot create " + target.Database + ": " + created.Output);
    // Example: serial 4 gives the file cards4.db and the data source ostrevin_sqlite_4.
    target.Dsn = "ostrevin_sqlite_" + std::to_string(serial);
    odbc.AddDataSource(
        target.Dsn, target.Driver,
        {{"Database", target.Database}, {"JournalMode", "WAL"}, {"Timeout", "10000"}});
    return target;
}

std::optional<TDbTarget> MakeMariaDb(int serial, std::string* reason) {
    TOdbcConfig& odbc = TOdbcConfig::Instance();
    if (!odbc.HasDriver("MySQL ODBC 3.51 Driver"))
        return Unavailable("MariaDB Connector/ODBC missing (odbc-mariadb)", reason);
    std::string why;
    TPrivateMariaDb* server = TPrivateMariaDb::Shared(&why);
    if (!server)
        return Unavailable(why, reason);
    // The daemon's default driver name: "MySQL" in it selects MySQL escaping.
    TDbTarget target;
    target.Name = "mariadb";
    target.Driver = "MySQL ODBC 3.51 Driver";
    target.Host = "127.0.0.1";
    // Each call makes a new database on the one shared server, named by the serial: serial 7 gives
    // ostrevin_t7.
    target.Database = "ostrevin_t" + std::to_string(serial);
    target.Port = server->Port();
    target.User = TPrivateMariaDb::UserName;
    target.Password = server->Password();
    server->CreateDatabase(target.Database);
    target.Dsn = "ostrevin_mariadb_" + std::to_string(serial);
    // The data source holds only host, port and database; the user and password travel in the
    // target for the test to supply.
    odbc.AddDataSource(target.Dsn, target.Driver,
                       {{"SERVER", target.Host},
                        {"PORT", std::to_string(target.Port)},
                        {"DATABASE", target.Database}});
    return target;
}

std::optional<TDbTarget> MakePostgres(int serial, std::string* reason) {
    TOdbcConfig& odbc = TOdbcConfig::Instance();
    if (!odbc.HasDriver("PostgreSQL ANSI"))
        return Unavailable("psqlODBC missing (odbc-postgresql)", reason);
    std::string why;
    TPrivatePostgres* server = TPrivatePostgres::Shared(&why);
    if (!server)
        return Unavailable(why, reason);
    // The daemon speaks 8-bit text: the ANSI driver passes it through.
    TDbTarget target;
    target.Name = "postgresql";
    target.Driver = "PostgreSQL ANSI";
    target.Host = "127.0.0.1";
    // Same naming as for MariaDB. Both servers can hold an ostrevin_t name with the same number
    // only if one serial were used twice, which NextSerial rules out.
    target.Database = "ostrevin_t" + std::to_string(serial);
    target.Port = server->Port();
    target.User = TPrivatePostgres::UserName;
    target.Password = server->Password();
    server->CreateDatabase(target.Database);
    target.Dsn = "ostrevin_postgresql_" + std::to_string(serial);
    odbc.AddDataSource(target.Dsn, target.Driver,
                       {{"Servername", target.Host},
                        {"Port", std::to_string(target.Port)},
                        {"Database", target.Database}});
    return target;
}

} // namespace

std::vector<std::string> TargetKinds() {
    return {"sqlite", "mariadb", "postgresql"};
}

bool ServersRequired() {
    const char* value = std::getenv("OSTREVIN_REQUIRE_SERVERS");
    return value && std::string(value) == "1";
}

std::optional<TDbTarget> MakeTarget(const std::string& kind, std::string* reason) {
    // The serial is drawn before the kind is checked, even for an unknown kind.
    const int serial = NextSerial();
    if (kind == "sqlite")
        return MakeSqlite(serial, reason);
    if (kind == "mariadb")
        return MakeMariaDb(serial, reason);
    if (kind == "postgresql")
        return MakePostgres(serial, reason);
    // An unknown kind throws in every mode, unlike a missing server.
    throw std::invalid_argument("unknown database kind " + kind);
}

std::vector<TDbTarget> AvailableTargets() {
    std::vector<TDbTarget> targets;
    // Without a reason pointer, unavailable kinds are silently left out unless
    // OSTREVIN_REQUIRE_SERVERS makes them throw. Each call creates new databases.
    for (const std::string& kind : TargetKinds())
        if (std::optional<TDbTarget> target = MakeTarget(kind))
            targets.push_back(*target);
    return targets;
}
