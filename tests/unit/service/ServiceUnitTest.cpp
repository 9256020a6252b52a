/*
 * Tests TServiceUnit, which renders a systemd unit from a name, description, executable path and
 * target directory, writes it there with Install and deletes it with Uninstall, reporting file
 * errors as std::system_error. Each fixture test works in its own fresh temporary directory.
 */
#include "platform/ServiceUnit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class ServiceUnitFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ostrevin-unit-XXXXXX";
        // An ASSERT in SetUp ends the test before its body runs when the directory cannot be made.
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }

    TServiceUnit Unit(const std::string& execPath = "/opt/ostrevin/bin/ostrevin") const {
        return TServiceUnit({"ostrevin.service", "VELMORA Ostrevin", execPath, dir_});
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
};

} // namespace

TEST_F(ServiceUnitFile, InstallWritesTheUnitAndUninstallRemovesIt) {
    const auto unit = Unit();
    unit.Install();
    const fs::path path = dir_ + "/ostrevin.service";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(Read(path), "[Unit]\n"
                          "Description=VELMORA Ostrevin\n"
                          "\n"
                          "[Service]\n"
                          "Type=notify\n"
                          "ExecStart=\"/opt/ostrevin/bin/ostrevin\"\n"
                          "LogsDirectory=ostrevin\n"
                          "StateDirectory=ostrevin\n"
                          "AmbientCapabilities=CAP_LEASE\n"
                          "Restart=always\n"
                          "RestartSec=25\n"
                          "TimeoutStopSec=120\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n");
    // Install leaves no .tmp file beside the unit, and after Uninstall the directory is empty
    // again.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    unit.Uninstall();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ServiceUnitFile, ExecPathIsQuotedForSystemd) {
    // Percent signs are doubled and double quotes and backslashes get a preceding backslash, all
    // inside one pair of quotes, so the spaces in the path stay part of it.
    const auto text = Unit("/opt/my dir/50%\"x\\ostrevin").Text();
    EXPECT_NE(text.find("ExecStart=\"/opt/my dir/50%%\\\"x\\\\ostrevin\"\n"), std::string::npos)
        << text;
}

TEST_F(ServiceUnitFile, InstallIntoAMissingDirectoryFailsWithTheSystemError) {
    const TServiceUnit unit({"ostrevin.service", "VELMORA Ostrevin", "/x", dir_ + "/missing"});
    try {
        unit.Install();
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        // The message names the full path of the unit file that could not be written.
        EXPECT_NE(std::string(e.what()).find(dir_ + "/missing/ostrevin.service"),
                  std::string::npos);
    }
}

TEST_F(ServiceUnitFile, UninstallWithoutAUnitFails) {
    try {
        Unit().Uninstall();
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST(ServiceUnitDirectory, ComesFromTheEnvironmentOrDefaults) {
    setenv("OSTREVIN_UNIT_DIR", "/tmp/somewhere", 1);
    // When set, OSTREVIN_UNIT_DIR replaces the default directory outright.
    EXPECT_EQ(TServiceUnit::DefaultDirectory(), "/tmp/somewhere");
    unsetenv("OSTREVIN_UNIT_DIR");
    EXPECT_EQ(TServiceUnit::DefaultDirectory(), "/etc/systemd/system");
}
