// The database product behind a connection, as far as this layer adapts to it.
#pragma once

#include <cstdint>

enum TDatabaseKind : std::uint8_t {
    dkUnknown = 0,
    dkOracle = 1,
    dkMySQL = 2,
    dkFoxPro = 3, // FoxPro or dBase files
    dkFirebird = 4,
    dkAccess = 5,
};
