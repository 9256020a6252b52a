// A TOstrevin connected to one database target as ServiceExecute connects it
// (MainConnection in auto-commit mode, ImportConnection in manual-commit mode),
// with its message log in a temporary directory, so that tests can call the
// pickup and the sweep directly on the test's thread.
//
// Create it only after MakeTarget: the target sets up the private ODBC
// configuration that the driver manager reads when it first loads.
#pragma once

#include "platform/EventLoop.h"
#include "service/uMain.h"
#include "support/DbTarget.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

// Counts sweeps; the real sweep runs unless a test turns it off.
class THarnessOstrevin : public TOstrevin {
public:
    void ApplyFutureCards() override {
        ++Sweeps;
        if (RealSweep)
            TOstrevin::ApplyFutureCards();
    }
    int Sweeps = 0;
    bool RealSweep = true;
};

class TServiceHarness {
public:
    // Loads db/<kind>/schema.sql (and sample.sql when withSample) into the
    // target and connects both connections; a failure to connect throws.
    explicit TServiceHarness(const TDbTarget& target, bool withSample = true);
    // Frees ImportConnection, the log and MainConnection, in the service's
    // stop order.
    ~TServiceHarness();
    TServiceHarness(const TServiceHarness&) = delete;
    TServiceHarness& operator=(const TServiceHarness&) = delete;

    const TDbTarget& Target;
    TEventLoop Loop; // the timer of the service needs the thread's loop
    THarnessOstrevin Service;
    TTempDir Dir;

    // The log file's path (Dir/ostrevin.log, one file, not rotated).
    std::string LogPath() const;
    // The texts of the messages written so far, without their time stamps
    // and without "Start Log"/"End Log".
    std::vector<std::string> Messages() const;
    // Messages that start with the prefix.
    std::vector<std::string> MessagesStartingWith(const std::string& prefix) const;
    // SQL through the database's own client (see RunSql).
    std::string Sql(const std::string& sql) const;
};
