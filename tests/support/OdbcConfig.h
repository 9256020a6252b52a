// A private unixODBC configuration for the test process: odbcinst.ini and
// odbc.ini in a temporary directory, with ODBCSYSINI and ODBCINI pointing at
// them, so neither /etc/odbc*.ini nor the user's files take part.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <utility>
#include <vector>

using TIniEntries = std::vector<std::pair<std::string, std::string>>;

class TOdbcConfig {
public:
    // The process-wide configuration; the first call writes the files and sets
    // the environment (before any ODBC environment handle is allocated).
    static TOdbcConfig& Instance();

    const std::string& Directory() const { return Dir.Path(); }
    std::string OdbcInstIni() const { return Dir.File("odbcinst.ini"); }
    std::string OdbcIni() const { return Dir.File("odbc.ini"); }

    // Adds or replaces a system data source and rewrites odbc.ini.
    void AddDataSource(const std::string& name, const std::string& driver,
                       const TIniEntries& options);
    // True when the driver name is registered and its library exists.
    bool HasDriver(const std::string& name) const;

    // The drivers registered here: "SQLite3", "MariaDB", "MariaDB Unicode",
    // "MySQL ODBC 3.51 Driver", "PostgreSQL ANSI", "PostgreSQL Unicode".
    static TIniEntries DriverSections();

private:
    TOdbcConfig();
    void WriteDataSources();

    TTempDir Dir{"ostrevin-odbc"};
    std::vector<std::pair<std::string, TIniEntries>> Drivers;
    std::vector<std::pair<std::string, TIniEntries>> DataSources;
    long LastStamp = 0;
};

// Reads the sections of an ini file in order; missing file gives none.
std::vector<std::pair<std::string, TIniEntries>> ReadIniFile(const std::string& path);
// Renders sections as ini text.
std::string RenderIni(const std::vector<std::pair<std::string, TIniEntries>>& sections);
