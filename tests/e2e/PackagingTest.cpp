// The files under packaging/ stay what the daemon and the machine take: the
// unit is the one INSTALL writes, the sample registry store reads as the
// documented defaults, the driver snippets name installed libraries.
#include "Daemon.h"
#include "config/BuildSettings.h"
#include "config/uConnParams.h"
#include "support/OdbcConfig.h"

#include <cstdlib>
#include <filesystem>
#include <glob.h>
#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::string PackagingDir = std::string(OSTREVIN_SOURCE_DIR) + "/packaging";

// The ExecStart= line is the one that differs from one installation to another.
std::string WithoutExecStart(const std::string& unit) {
    // Matches a whole ExecStart line between its newlines and leaves the bare key. For example,
    // \nExecStart="/usr/local/sbin/ostrevin"\n becomes \nExecStart=\n, so two units compare on
    // everything else.
    static const std::regex execStart("\nExecStart=[^\n]*\n");
    return std::regex_replace(unit, execStart, "\nExecStart=\n");
}

bool LibraryInstalled(const std::string& library) {
    if (library.starts_with("/"))
        return fs::exists(library);
    glob_t found{};
    const std::string pattern = "/usr/lib/*/odbc/" + library;
    // glob returns 0 only when something matched, and globfree runs in both cases.
    const bool exists = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return exists;
}

} // namespace

TEST(Packaging, TheUnitFileIsTheOneInstallWrites) {
    TTempDir temp;
    fs::create_directory(temp / "units");
    fs::create_directory(temp / "bin");
    // A stand-in systemctl, so that a machine running systemd is left alone.
    WriteFile(temp / "bin/systemctl", "#!/bin/sh\nexit 0\n");
    fs::permissions(temp / "bin/systemctl", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Installs into the temporary unit directory, with PATH putting the script systemctl first.
    TChildProcess install({DaemonPath, "-INSTALL", "-SILENT"},
                          {{"OSTREVIN_UNIT_DIR", temp / "units"},
                           {"PATH", (temp / "bin") + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_EQ(install.Wait(), 0) << install.Errors();

    const std::string packaged = ReadFile(PackagingDir + "/ostrevin.service");
    // The packaged unit must start the daemon from /usr/local/sbin, in quotes.
    EXPECT_NE(packaged.find("\nExecStart=\"/usr/local/sbin/ostrevin\"\n"), std::string::npos);
    EXPECT_EQ(WithoutExecStart(packaged),
              WithoutExecStart(ReadFile(temp / "units/ostrevin.service")));
}

TEST(Packaging, TheSampleRegistryStoreReadsAsTheDefaults) {
    // A copy: reading opens keys with creation allowed, which writes the store back.
    TTempDir temp;
    fs::copy_file(PackagingDir + "/registry.reg.sample", temp / "registry.reg");
    // OSTREVIN_REGISTRY is set only while TConnParams is built and is removed right after, so
    // later tests in the process do not read the copy.
    setenv("OSTREVIN_REGISTRY", (temp / "registry.reg").c_str(), 1);
    const TConnParams params;
    unsetenv("OSTREVIN_REGISTRY");
    EXPECT_EQ(params.DSNName, "");
    EXPECT_EQ(params.Host, "127.0.0.1");
    EXPECT_EQ(params.Database, "torvane");
    EXPECT_EQ(params.User, "drovask");
    EXPECT_EQ(params.ODBCDriver, "MySQL ODBC 3.51 Driver");
    EXPECT_EQ(params.ODBCOptions, "SERVER=%h;database=%d");
    // EXPECT_TRUE rather than EXPECT_EQ keeps both password values out of the failure message.
    EXPECT_TRUE(params.Pass == OSTREVIN_DEFAULT_PASSWORD) << "Pass is set in the sample";
}

// Holds a snippet file and the one driver section it must register.
struct TDriverSnippet {
    const char* File;
    const char* Section;
    friend void PrintTo(const TDriverSnippet& snippet, std::ostream* os) { *os << snippet.File; }
};

class DriverSnippet : public ::testing::TestWithParam<TDriverSnippet> {};

TEST_P(DriverSnippet, RegistersOneDriverWhoseLibraryIsInstalled) {
    const auto sections = ReadIniFile(PackagingDir + "/" + GetParam().File);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].first, GetParam().Section);
    std::string library;
    // A section with several Driver keys yields the last one; with none, the library stays empty.
    for (const auto& [key, value] : sections[0].second)
        if (key == "Driver")
            library = value;
    EXPECT_TRUE(LibraryInstalled(library)) << library << " (scripts/deps installs the drivers)";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverSnippet,
    ::testing::Values(TDriverSnippet{"odbcinst-mariadb.ini", "MySQL ODBC 3.51 Driver"},
                      TDriverSnippet{"odbcinst-sqlite.ini", "SQLite3"},
                      TDriverSnippet{"odbcinst-postgresql.ini", "PostgreSQL ANSI"}),
    [](const ::testing::TestParamInfo<TDriverSnippet>& info) {
        // Cuts the 9 letters of odbcinst- and the 4 of .ini. For example, odbcinst-mariadb.ini is
        // 20 long and gives substr(9, 7), which is mariadb.
        return std::string(info.param.File).substr(9, std::string(info.param.File).size() - 13);
    });

TEST(Packaging, TheSampleDataSourcesUseTheRegisteredDriverNames) {
    const auto sources = ReadIniFile(PackagingDir + "/odbc.ini");
    std::vector<std::pair<std::string, std::string>> drivers;
    for (const auto& [name, entries] : sources)
        for (const auto& [key, value] : entries)
            if (key == "Driver")
                drivers.emplace_back(name, value);
    // The pairs of name and driver are compared as a list, so their order counts too.
    EXPECT_EQ(drivers, (std::vector<std::pair<std::string, std::string>>{
                           {"ostrevin_mariadb", "MySQL ODBC 3.51 Driver"},
                           {"ostrevin_postgresql", "PostgreSQL ANSI"},
                           {"ostrevin_sqlite", "SQLite3"}}));
}
