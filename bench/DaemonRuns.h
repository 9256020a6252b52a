// The daemon's side of the benchmark: the daemon as a process on a database
// target (TDaemonSite), timed from the outside.
#pragma once

#include "DaemonSite.h"

#include <cstddef>
#include <string>

// Seconds from the file's arrival in the drop directory (a rename) to its
// arrival in the done directory. Starts and stops the daemon.
double DaemonImportSeconds(TDaemonSite& site, const std::string& fileText, const std::string& name);

// Seconds from the drop of an empty file (a scan that finds a file sweeps) to
// an empty queue. Starts and stops the daemon.
double DaemonSweepSeconds(TDaemonSite& site);

struct TPeakMemory {
    std::size_t IdleBytes = 0; // VmHWM before the drop
    std::size_t PeakBytes = 0; // VmHWM when the file reached the done directory
};

// Peak resident memory of the daemon importing the file. Kills the daemon
// afterwards rather than wait for the sweep of the queue it filled.
TPeakMemory DaemonImportPeakMemory(TDaemonSite& site, const std::string& fileText);
