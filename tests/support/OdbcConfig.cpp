/*
 * Builds a private unixODBC configuration once per process: driver sections derived from the
 * packaged /etc/odbcinst.ini, an odbc.ini rewritten on each AddDataSource, and an empty user
 * odbc.ini. The constructor writes all three files into the temporary directory and only then
 * points ODBCSYSINI and ODBCINI at them. ReadIniFile and RenderIni convert between ini text and
 * ordered section lists, which keep insertion order and allow repeated names.
 */
#include "support/OdbcConfig.h"

#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Our name for a driver, the section of the packaged /etc/odbcinst.ini it
// comes from, and the library file to look for when that section is missing.
struct TDriverSource {
    const char* Name;
    const char* PackagedSection;
    const char* Library;
};

// Several names share one packaged section and library; each entry still becomes its own section
// in the private odbcinst.ini, in this order.
const TDriverSource DriverSources[] = {
    {"SQLite3", "SQLite3", "libsqlite3odbc.so"},
    {"MariaDB", "MariaDB Unicode", "libmaodbc.so"},
    {"MariaDB Unicode", "MariaDB Unicode", "libmaodbc.so"},
    // The daemon's default driver name; "MySQL" in it selects the MySQL dialect.
    {"MySQL ODBC 3.51 Driver", "MariaDB Unicode", "libmaodbc.so"},
    {"PostgreSQL ANSI", "PostgreSQL ANSI", "psqlodbca.so"},
    {"PostgreSQL Unicode", "PostgreSQL Unicode", "psqlodbcw.so"},
};

// Text made only of blanks gives "".
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    // For example, "  a = b \r" gives "a = b".
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Returns the first section with exactly that name, or nullptr; a later section with the same name
// is never found.
const TIniEntries* FindSection(const std::vector<std::pair<std::string, TIniEntries>>& ini,
                               const std::string& name) {
    for (const auto& [section, entries] : ini)
        if (section == name)
            return &entries;
    return nullptr;
}

// Packages name their libraries relative to the driver directory
// (/usr/lib/<multiarch>/odbc); find the file there.
std::string ResolveLibrary(const std::string& library) {
    // An absolute path or an empty name passes through unchanged.
    if (library.empty() || library[0] == '/')
        return library;
    // The first pattern with any match wins, and within it the first path glob returns in its
    // sorted order. With no match the bare name comes back, and HasDriver then tests it relative
    // to the working directory.
    for (const char* pattern : {"/usr/lib/*/odbc/", "/usr/lib/odbc/", "/usr/lib64/odbc/"}) {
        glob_t found{};
        const std::string full = std::string(pattern) + library;
        if (glob(full.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
            std::string path = found.gl_pathv[0];
            globfree(&found);
            return path;
        }
        globfree(&found);
    }
    return library;
}

// Copies the packaged section's entries except Setup and UsageCount, takes that section's Driver
// value as the library, and appends Driver last with the resolved path. Without a packaged
// section, only Driver is written, from the built-in library name.
TIniEntries DriverEntries(const TDriverSource& source,
                          const std::vector<std::pair<std::string, TIniEntries>>& packaged) {
    TIniEntries entries;
    std::string library = source.Library;
    if (const TIniEntries* section = FindSection(packaged, source.PackagedSection)) {
        for (const auto& [key, value] : *section) {
            if (key == "Driver")
                library = value;
            else if (key != "Setup" && key != "UsageCount")
                entries.emplace_back(key, value);
        }
    }
    entries.emplace_back("Driver", ResolveLibrary(library));
    return entries;
}

} // namespace

std::vector<std::pair<std::string, TIniEntries>> ReadIniFile(const std::string& path) {
    std::vector<std::pair<std::string, TIniEntries>> sections;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        // Lines that start with ; or # are comments.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A bracketed line opens a new section; a repeated name opens a second one instead of
        // merging into the first.
        if (line.front() == '[' && line.back() == ']') {
            sections.emplace_back(line.substr(1, line.size() - 2), TIniEntries{});
            continue;
        }
        const size_t equals = line.find('=');
        // Entries before the first section and lines without "=" are dropped. The split happens at
        // the first "=", so a value may itself contain "=".
        if (equals != std::string::npos && !sections.empty())
            sections.back().second.emplace_back(Trim(line.substr(0, equals)),
                                                Trim(line.substr(equals + 1)));
    }
    return sections;
}

std::string RenderIni(const std::vector<std::pair<std::string, TIniEntries>>& sections) {
    std::string text;
    for (const auto& [section, entries] : sections) {
        text += "[" + section + "]\n";
        for (const auto& [key, value] : entries)
            text += key + "=" + value + "\n";
        // A blank line separates the sections.
        text += "\n";
    }
    return text;
}

TIniEntries TOdbcConfig::DriverSections() {
    TIniEntries names;
    // The second element of each pair is the built-in library file name, not the path resolved in
    // the written odbcinst.ini.
    for (const TDriverSource& source : DriverSources)
        names.emplace_back(source.Name, source.Library);
    return names;
}

TOdbcConfig& TOdbcConfig::Instance() {
    // A function-local static is built once, on the first call, even when several threads call at
    // the same time.
    static TOdbcConfig config;
    return config;
}

TOdbcConfig::TOdbcConfig() {
    Dir.AllowTraverse();
    const auto packaged = ReadIniFile("/etc/odbcinst.ini");
    for (const TDriverSource& source : DriverSources)
        Drivers.emplace_back(source.Name, DriverEntries(source, packaged));
    // The environment variables are set only after all three files exist.
    WriteTextFile(OdbcInstIni(), RenderIni(Drivers));
    // ODBCINI will point at this empty file, so no data sources from the user's own file are read.
    WriteTextFile(Dir.File("user-odbc.ini"), "");
    WriteDataSources();
    setenv("ODBCSYSINI", Dir.Path().c_str(), 1);
    setenv("ODBCINI", Dir.File("user-odbc.ini").c_str(), 1);
}

void TOdbcConfig::AddDataSource(const std::string& name, const std::string& driver,
                                const TIniEntries& options) {
    // Driver comes first, followed by the options in the order given.
    TIniEntries entries = {{"Driver", driver}};
    entries.insert(entries.end(), options.begin(), options.end());
    // A name that is already present keeps its position and takes the new entries; odbc.ini is
    // rewritten in both cases.
    for (auto& [existing, values] : DataSources) {
        if (existing == name) {
            values = entries;
            WriteDataSources();
            return;
        }
    }
    DataSources.emplace_back(name, entries);
    WriteDataSources();
}

bool TOdbcConfig::HasDriver(const std::string& name) const {
    const TIniEntries* entries = FindSection(Drivers, name);
    if (!entries)
        return false;
    // Only the first Driver key counts, and a section without one is treated as missing.
    for (const auto& [key, value] : *entries)
        if (key == "Driver")
            return access(value.c_str(), R_OK) == 0;
    return false;
}

void TOdbcConfig::WriteDataSources() {
    WriteTextFile(OdbcIni(), RenderIni(DataSources));
    // unixODBC may cache ini files by their modification time in whole
    // seconds: give every version a later stamp than the one before.
    const long stamp = std::max<long>(std::time(nullptr), LastStamp + 1);
    LastStamp = stamp;
    // Access and modification time are both set to the stamp, with zero nanoseconds.
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    utimensat(AT_FDCWD, OdbcIni().c_str(), times, 0);
}
