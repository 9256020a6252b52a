// What the daemon benchmark feeds the daemon and the plain loops: import
// lines in the card file format, and the statements those lines become.
#pragma once

#include "odbc/DatabaseKind.h"

#include <cstddef>
#include <string>
#include <vector>

// One full 24-field import line for card `number`: a Debit top-up of 5 in
// pool North wing, every personal field filled. `startDate` is YYYYMMDD.
std::string ImportLine(int number, const std::string& startDate);
// `count` lines for the numbers from `firstNumber` on, each ended by CR LF.
std::string ImportFile(int count, int firstNumber, const std::string& startDate);
// Lines as above until the text holds at least `bytes` bytes.
std::string ImportFileOfSize(std::size_t bytes, int firstNumber, const std::string& startDate);
// The INSERT INTO futurecard texts the daemon builds from the file's lines.
std::vector<std::string> QueueInserts(const std::string& fileText, TDatabaseKind kind);
// The INSERT INTO card text the sweep builds for a new card of such a line
// (type Debit = 1, pool North wing = 1).
std::string NewCardInsert(int number, const std::string& startDate, TDatabaseKind kind);
