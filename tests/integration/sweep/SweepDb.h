// One database with the sample card types and pools, a service wired to it,
// and the helpers the sweep tests share: queue rows and cards written and read
// through the database's own client, a clock the test sets, and triggers that
// make the database refuse a write.
#pragma once

#include "integration/harness/ServiceHarness.h"
#include "platform/DateTime.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// One futurecard row. Dates are "YYYY-MM-DD HH:NN:SS[.fff]"; empty is NULL.
struct TQueued {
    std::optional<std::string> Command = "A"; // nullopt: NULL
    int Number = 0;
    std::string CardType;
    std::string StartDt = "2025-01-01 00:00:00";
    std::string ExpIry;
    int AddValue = 0;
    std::string GroupName;
    std::map<std::string, std::string> Personal; // column name -> value
};

// The columns of a card row as the database's client prints them; NULL reads
// "NULL", a date its first 19 characters. Empty when there is no such card.
using TCardRow = std::map<std::string, std::string>;

// The fourteen personal columns, in the card's column order.
extern const std::vector<std::string> PersonalColumns;

class TSweepDb {
public:
    explicit TSweepDb(const TDbTarget& target);
    ~TSweepDb();

    TServiceHarness Harness;

    void Sweep() { Harness.Service.ApplyFutureCards(); }
    // Now() reads this from here on.
    void SetNow(const std::string& when);
    std::string Sql(const std::string& sql) const { return Harness.Sql(sql); }

    void Queue(const TQueued& row) const;
    // Numbers of the rows still queued, in id order.
    std::vector<int> QueuedNumbers() const;
    // A card written straight into the table (columns name -> SQL literal).
    void PutCard(int number, const std::map<std::string, std::string>& literals) const;
    TCardRow Card(int number) const;
    std::vector<std::string> Messages() const { return Harness.Messages(); }

    // A trigger named `name` that refuses `event` (INSERT, UPDATE or DELETE) on
    // `table` for rows where `condition` holds (NEW.x / OLD.x; "1=1" for all).
    void Refuse(const std::string& name, const std::string& event, const std::string& table,
                const std::string& condition) const;
    void DropTrigger(const std::string& name, const std::string& table) const;

private:
    TDateTime now_ = 0;
};

// "YYYY-MM-DD HH:NN:SS[.fff]" as a TDateTime.
TDateTime ParseTestTime(const std::string& text);
// The text as an SQL string literal, apostrophes doubled.
std::string Literal(const std::string& text);
