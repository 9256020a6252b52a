/*
 * Checks that TOdbcConfig::Instance() points unixODBC at its own private directory, registers
 * drivers and writes data sources. Each test asks unixODBC's odbcinst tool what it sees, so the
 * checks cover the environment and ini files that child processes actually read. All tests share
 * the one instance, so data sources added here stay in its odbc.ini for later tests in the same
 * process.
 */
#include "support/OdbcConfig.h"
#include "support/Process.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(OdbcConfig, PointsUnixOdbcAtPrivateFiles) {
    TOdbcConfig& config = TOdbcConfig::Instance();
    // Asserting first matters because building a std::string from a null getenv result is
    // undefined behaviour.
    ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr);
    EXPECT_EQ(std::string(std::getenv("ODBCSYSINI")), config.Directory());
    // "odbcinst -j" prints the ini paths unixODBC resolved, so finding both private file paths in
    // it shows child processes inherit the redirection.
    const TRunResult paths = RunProcess({"odbcinst", "-j"});
    ASSERT_TRUE(paths.Ok()) << paths.Output;
    EXPECT_NE(paths.Output.find(config.OdbcInstIni()), std::string::npos) << paths.Output;
    EXPECT_NE(paths.Output.find(config.OdbcIni()), std::string::npos) << paths.Output;
}

TEST(OdbcConfig, RegistersEveryDriverWithAnExistingLibrary) {
    TOdbcConfig& config = TOdbcConfig::Instance();
    const TRunResult listed = RunProcess({"odbcinst", "-q", "-d"});
    ASSERT_TRUE(listed.Ok()) << listed.Output;
    // Each section comes as a name and library pair; the library is printed only to identify a
    // failing entry.
    for (const auto& [name, library] : TOdbcConfig::DriverSections()) {
        EXPECT_TRUE(config.HasDriver(name)) << name << " (" << library << ")";
        // "odbcinst -q -d" prints each registered driver name in brackets, hence the "[" + name +
        // "]" search.
        EXPECT_NE(listed.Output.find("[" + name + "]"), std::string::npos) << listed.Output;
    }
}

TEST(OdbcConfig, ListsAddedDataSources) {
    TOdbcConfig& config = TOdbcConfig::Instance();
    config.AddDataSource("selftest_one", "SQLite3", {{"Database", "/nonexistent/one.db"}});
    config.AddDataSource("selftest_two", "SQLite3", {{"Database", "/nonexistent/two.db"}});
    // Re-adding "selftest_one" with a different Database tests what happens to a name that already
    // exists.
    config.AddDataSource("selftest_one", "SQLite3", {{"Database", "/nonexistent/three.db"}});
    const TRunResult listed = RunProcess({"odbcinst", "-q", "-s"});
    ASSERT_TRUE(listed.Ok()) << listed.Output;
    EXPECT_NE(listed.Output.find("[selftest_one]"), std::string::npos) << listed.Output;
    EXPECT_NE(listed.Output.find("[selftest_two]"), std::string::npos) << listed.Output;
    const std::vector<std::pair<std::string, TIniEntries>> ini = ReadIniFile(config.OdbcIni());
    // Every section named "selftest_one" must end with the three.db value, so a second add must
    // not leave an earlier section still holding one.db.
    for (const auto& [name, entries] : ini) {
        if (name == "selftest_one") {
            EXPECT_EQ(entries.back().second, "/nonexistent/three.db");
        }
    }
}
