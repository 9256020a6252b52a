// A drop, a done and an error directory, a service wired to a real database
// through TServiceHarness, and the means to script the service's inserts.
#pragma once

#include "integration/harness/ServiceHarness.h"
#include "log/MessLog.h"
#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The service under test: counts sweeps without running them and lets a test
// act around each insert of a file.
class TPickupService : public THarnessOstrevin {
public:
    TPickupService() { RealSweep = false; }

    // Called with the insert's number (from 0, counted across files) before
    // it runs; may throw.
    std::function<void(std::size_t)> BeforeInsert;
    // Called with that number after it ran.
    std::function<void(std::size_t)> AfterInsert;
    // Every insert text tried, across files.
    std::vector<std::string> Inserts;

protected:
    bool RunImportInsert(TODBCStatement& statement, const std::string& sql) override;
};

class TPickupBed {
public:
    // Loads the schema with its sample rows and points the settings row at
    // three fresh directories.
    explicit TPickupBed(const TDbTarget& target);
    ~TPickupBed();

    TServiceHarness Harness;
    TTempDir Files{"ostrevin-pickup"};
    const std::string DropDir;
    const std::string DoneDir;
    const std::string ErrorsDir;
    std::unique_ptr<TPickupService> Service;

    // The settings row; "" for an empty value.
    void SetDirectories(const std::string& drop, const std::string& done,
                        const std::string& errors);
    // Writes a file into the drop directory and returns its path.
    std::string Drop(const std::string& name, const std::string& text, mode_t mode = 0644);
    void Scan() { Service->ScanDropDirectory(); }
    // A new service object over the same connections and log file, as after a
    // restart of the daemon.
    void Restart();

    // The card numbers in futurecard, as the database's own client sees them.
    std::vector<int> QueuedNumbers() const;
    // The names in a directory, sorted.
    static std::vector<std::string> Names(const std::string& dir);
    std::vector<std::string> Messages() const { return Harness.Messages(); }
    std::vector<std::string> MessagesOf(const std::string& prefix) const {
        return Harness.MessagesStartingWith(prefix);
    }
};

// One import line that queues the card number.
std::string Row(int number);
// Lines for the numbers, each ended by CR LF.
std::string Rows(std::initializer_list<int> numbers);
