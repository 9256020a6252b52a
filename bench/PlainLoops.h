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

// Watches the queue on a connection of its own while the daemon sweeps. A
// probe every few milliseconds must cost the server next to nothing, or the
// figure would carry the probe: a lookup of the last queued row by its key
// while that row waits, a count only once it is gone.
class TQueueCounter {
public:
    explicit TQueueCounter(const TDbTarget& target);
    ~TQueueCounter();
    TQueueCounter(const TQueueCounter&) = delete;
    TQueueCounter& operator=(const TQueueCounter&) = delete;
    long Count();
    // The highest id in the queue, 0 when it is empty.
    long LastId();
    bool Holds(long id);

private:
    class TSession;
    std::unique_ptr<TSession> Session;
    void* Handle = nullptr;
};

// Runs the texts in one transaction (to fill the queue).
void ExecuteAll(const TDbTarget& target, const std::vector<std::string>& texts);
