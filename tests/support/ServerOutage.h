// An outage of the shared private server behind a target, for tests of how the
// daemon survives a database restart:
//
//   TServerOutage outage(target);   // the server behind the target
//   outage.Stop();                  // ... statements now fail
//   outage.Start();                 // same data directory and port
//
// The destructor starts a stopped server again, so a failed assertion leaves
// it running for the next test of the program.
#pragma once

#include "support/DbTarget.h"

#include <string>

class TServerOutage {
public:
    // Only for targets with a server ("mariadb", "postgresql"); throws
    // std::invalid_argument for others, std::runtime_error when the shared
    // server is not running.
    explicit TServerOutage(const TDbTarget& target);
    ~TServerOutage();
    TServerOutage(const TServerOutage&) = delete;
    TServerOutage& operator=(const TServerOutage&) = delete;

    // Abrupt: the server dies as in a crash (SIGKILL, pg_ctl -m immediate);
    // else it shuts down in order (SIGTERM, pg_ctl -m fast).
    void Stop(bool abrupt = false);
    // Throws std::runtime_error when the server does not come back.
    void Start();

private:
    std::string Kind;
    bool Stopped = false;
};
