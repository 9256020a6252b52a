// One database that an integration test runs against, with everything needed
// to reach it through the private ODBC configuration (TOdbcConfig) or through
// the database's own command-line client.
#pragma once

#include <string>

struct TDbTarget {
    std::string Name;     // "sqlite", "mariadb" or "postgresql"; also the folder db/<Name>
    std::string Dsn;      // system data source in the private odbc.ini; holds no credentials
    std::string Driver;   // driver name registered in the private odbcinst.ini
    std::string Database; // the database file (sqlite) or the database's name
    std::string Host;     // 127.0.0.1 for the servers, empty for sqlite
    int Port = 0;         // 0 for sqlite
    std::string User;     // empty for sqlite
    std::string Password; // secret: never print it

    // A complete string for SQLDriverConnect, without a DSN. Holds the
    // password: never print it.
    std::string ConnectionString() const;
    // Name, data source and database, for test names and messages.
    std::string Describe() const;
};
