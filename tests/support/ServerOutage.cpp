/*
 * Stops and restarts the shared MariaDB or PostgreSQL server chosen by the target's name, and
 * restarts it from the destructor if a test left it stopped.
 */
#include "support/ServerOutage.h"

#include "support/PrivateMariaDb.h"
#include "support/PrivatePostgres.h"

#include <iostream>
#include <stdexcept>

TServerOutage::TServerOutage(const TDbTarget& target) : Kind(target.Name) {
    if (Kind != "mariadb" && Kind != "postgresql")
        throw std::invalid_argument("no server behind a " + Kind + " target");
    // Shared starts the server on its first call, so this check can itself start it.
    const bool running = Kind == "mariadb" ? TPrivateMariaDb::Shared() != nullptr
                                           : TPrivatePostgres::Shared() != nullptr;
    if (!running)
        throw std::runtime_error("the shared " + Kind + " server is not running");
}

TServerOutage::~TServerOutage() {
    if (!Stopped)
        return;
    try {
        Start();
    } catch (const std::exception& error) {
        std::cerr << "cannot start the " << Kind << " server again: " << error.what() << '\n';
    }
}

void TServerOutage::Stop(bool abrupt) {
    // Set before stopping, so the destructor still tries a restart when Stop throws halfway.
    Stopped = true;
    if (Kind == "mariadb")
        TPrivateMariaDb::Shared()->Stop(abrupt);
    else
        TPrivatePostgres::Shared()->Stop(abrupt);
}

void TServerOutage::Start() {
    if (Kind == "mariadb")
        TPrivateMariaDb::Shared()->Start();
    else
        TPrivatePostgres::Shared()->Start();
    // Cleared only after a successful start, so after a failed Start the destructor tries again.
    Stopped = false;
}
