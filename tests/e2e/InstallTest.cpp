// INSTALL and UNINSTALL write and remove the systemd unit. A stand-in
// systemctl on PATH records its calls, so a machine that runs systemd is left
// alone; systemctl is called only there.
#include "Daemon.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// /run/systemd/system exists only when systemd is the running init, and the expected systemctl
// calls follow it.
bool MachineRunsSystemd() {
    return fs::is_directory("/run/systemd/system");
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(temp_ / "units");
        fs::create_directory(temp_ / "bin");
        // The script appends its arguments, joined by spaces, as one line of the calls file;
        // owner_all then makes it executable.
        WriteFile(temp_ / "bin/systemctl",
                  "#!/bin/sh\necho \"$*\" >> \"" + (temp_ / "calls") + "\"\n");
        fs::permissions(temp_ / "bin/systemctl", fs::perms::owner_all);
    }

    // The bin directory goes first on PATH so that its systemctl is found before any other. When
    // PATH is unset, the usual system directories follow it.
    TChildProcess::TEnvironment Environment(const std::string& unitDir) const {
        const char* path = std::getenv("PATH");
        return {{"OSTREVIN_UNIT_DIR", unitDir},
                {"PATH", (temp_ / "bin") + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    // Runs the daemon with the switches; returns the exit code.
    int Run(const std::vector<std::string>& switches, const std::string& unitDir,
            std::string* out = nullptr, std::string* err = nullptr) const {
        std::vector<std::string> args{DaemonPath};
        args.insert(args.end(), switches.begin(), switches.end());
        TChildProcess process(args, Environment(unitDir));
        const auto code = process.Wait();
        if (out)
            *out = process.Output();
        if (err)
            *err = process.Errors();
        // Returns -1 when Wait gives no exit code.
        return code.value_or(-1);
    }

    std::string Calls() const { return ReadFile(temp_ / "calls"); }
    std::string UnitDir() const { return temp_ / "units"; }
    std::string UnitFile() const { return temp_ / "units/ostrevin.service"; }

    TTempDir temp_;
};

// Each case holds one list of install switches and one of uninstall switches. Silent means both
// runs must print nothing on standard output.
struct TSwitchCase {
    std::vector<std::string> InstallSwitches;
    std::vector<std::string> UninstallSwitches;
    bool Silent;
    // Only the install switches name the case in the test output.
    friend void PrintTo(const TSwitchCase& c, std::ostream* os) {
        for (const auto& s : c.InstallSwitches)
            *os << s << ' ';
    }
};

class InstallSwitches : public Install, public ::testing::WithParamInterface<TSwitchCase> {};

} // namespace

TEST_P(InstallSwitches, WritesTheUnitThenRemovesIt) {
    const auto& param = GetParam();
    std::string out, err;
    ASSERT_EQ(Run(param.InstallSwitches, UnitDir(), &out, &err), 0) << err;
    EXPECT_EQ(out, param.Silent ? "" : "Service installed successfully\n");
    EXPECT_EQ(err, "");
    // The unit's ExecStart holds the resolved path of the executable, in quotes.
    const std::string exe = fs::canonical(DaemonPath).string();
    EXPECT_EQ(ReadFile(UnitFile()), "[Unit]\n"
                                    "Description=VELMORA Ostrevin\n"
                                    "\n"
                                    "[Service]\n"
                                    "Type=notify\n"
                                    "ExecStart=\"" +
                                        exe +
                                        "\"\n"
                                        "LogsDirectory=ostrevin\n"
                                        "StateDirectory=ostrevin\n"
                                        "AmbientCapabilities=CAP_LEASE\n"
                                        "Restart=always\n"
                                        "RestartSec=25\n"
                                        "TimeoutStopSec=120\n"
                                        "\n"
                                        "[Install]\n"
                                        "WantedBy=multi-user.target\n");
    EXPECT_EQ(Calls(), MachineRunsSystemd() ? "daemon-reload\nenable ostrevin.service\n" : "");

    ASSERT_EQ(Run(param.UninstallSwitches, UnitDir(), &out, &err), 0) << err;
    EXPECT_EQ(out, param.Silent ? "" : "Service uninstalled successfully\n");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(UnitFile()));
    EXPECT_TRUE(fs::is_empty(UnitDir()));
    // The calls file is never cleared, so the uninstall calls follow the two install calls.
    EXPECT_EQ(Calls(), MachineRunsSystemd() ? "daemon-reload\nenable ostrevin.service\n"
                                              "disable ostrevin.service\ndaemon-reload\n"
                                            : "");
}

// The cases mix dash and slash prefixes, letter case, and /SILENT placed before or after the
// action, on both actions.
INSTANTIATE_TEST_SUITE_P(
    Switches, InstallSwitches,
    ::testing::Values(TSwitchCase{{"-INSTALL"}, {"-UNINSTALL"}, false},
                      TSwitchCase{{"/install"}, {"/Uninstall"}, false},
                      TSwitchCase{{"-install", "/SILENT"}, {"/silent", "-uninstall"}, true}));

// With the unit directory missing, the test expects a nonzero exit, nothing on standard output, an
// error naming the service and the system's message, and no systemctl call.
TEST_F(Install, IntoADirectoryThatDoesNotExistFailsOnStandardError) {
    std::string out, err;
    EXPECT_NE(Run({"-INSTALL"}, temp_ / "missing", &out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("VELMORA Ostrevin"), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    EXPECT_EQ(Calls(), "");
}

TEST_F(Install, IntoAPathThatIsAFileFailsEvenWhenSilent) {
    WriteFile(temp_ / "plain", "");
    std::string out, err;
    // -SILENT does not keep the error off standard error.
    EXPECT_NE(Run({"-INSTALL", "-SILENT"}, temp_ / "plain", &out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("VELMORA Ostrevin"), std::string::npos) << err;
    EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
}

TEST_F(Install, IntoAReadOnlyDirectoryFailsForAnOrdinaryUser) {
    // root passes the permission check, so the expected failure happens only for other users.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    fs::permissions(UnitDir(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string out, err;
    EXPECT_NE(Run({"-INSTALL"}, UnitDir(), &out, &err), 0);
    // Permissions are given back right after the run, before the checks.
    fs::permissions(UnitDir(), fs::perms::owner_all);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
}

// Uninstalling with no unit file reports the missing file on standard error.
TEST_F(Install, UninstallWithoutAUnitFails) {
    std::string out, err;
    EXPECT_NE(Run({"-UNINSTALL"}, UnitDir(), &out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("VELMORA Ostrevin"), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}
