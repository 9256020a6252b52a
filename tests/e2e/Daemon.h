// What the daemon tests share: the executable, a private set-up under a
// temporary directory, and reading the daemon's message log.
#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

inline const std::string DaemonPath = OSTREVIN_EXE;

// The registry store's product section with the given "Name"="value" lines.
std::string RegistryStoreText(const std::vector<std::pair<std::string, std::string>>& values);

// A message log line split at its time stamp.
struct TLogLine {
    std::string Stamp; // "hh:nn:ss.zzz dd/mm/yy"
    std::string Text;
};

// The log files the daemon wrote into `dir` ("ostrevin<weekday>.log").
std::vector<std::string> LogFiles(const std::string& dir);
// The lines of one log file. Every line must end in CR LF and start with a
// well-formed time stamp and " - "; a line that does not is a test failure.
std::vector<TLogLine> ReadLogLines(const std::string& path);
std::vector<std::string> Texts(const std::vector<TLogLine>& lines);
