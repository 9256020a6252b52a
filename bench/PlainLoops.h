// The baselines of the daemon benchmark: plain loops over the driver
// manager's entry points, with none of the daemon's layers in between.
#pragma once

#include "support/DbTarget.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Seconds to execute the texts through SQLExecDirect, one after another, in
// one transaction, committed at the end.
double PlainImportSeconds(const TDbTarget& target, const std::vector<std::string>& inserts);

// Seconds to sweep the queue as the daemon does, statement for statement:
// read every futurecard row (all columns), look up the card, its type by name
// and its pool, then insert the card and delete the queue row in one
// transaction. `cardInserts` holds the INSERT INTO card text by card number.
double PlainSweepSeconds(const TDbTarget& target, const std::map<int, std::string>& cardInserts);

// Counts the queue rows on a connection of its own, cheaply enough to ask
// every few milliseconds while the daemon sweeps.
class TQueueCounter {
public:
    explicit TQueueCounter(const TDbTarget& target);
    ~TQueueCounter();
    TQueueCounter(const TQueueCounter&) = delete;
    TQueueCounter& operator=(const TQueueCounter&) = delete;
    long Count();

private:
    class TSession;
    std::unique_ptr<TSession> Session;
    void* Handle = nullptr;
};

// Runs the texts in one transaction (to fill the queue).
void ExecuteAll(const TDbTarget& target, const std::vector<std::string>& texts);
