// The databases an integration test can run against. SQLite is always there;
// MariaDB and PostgreSQL when their servers are installed: each is started
// once per test program, on first use, and stopped when the program exits.
// With OSTREVIN_REQUIRE_SERVERS=1 (CI) a missing or failing server is an
// error (std::runtime_error) instead of a reason to skip.
#pragma once

#include "support/DbTarget.h"

#include <optional>
#include <string>
#include <vector>

// "sqlite", "mariadb", "postgresql". Starts nothing: safe in test registration.
std::vector<std::string> TargetKinds();
// True when OSTREVIN_REQUIRE_SERVERS is "1".
bool ServersRequired();
// A fresh, empty database of that kind with its own data source: a new file
// for SQLite (WAL journal), a new database owned by the test user on the
// servers. Empty when the kind is not available here (reason says why).
std::optional<TDbTarget> MakeTarget(const std::string& kind, std::string* reason = nullptr);
// MakeTarget for every kind that is available.
std::vector<TDbTarget> AvailableTargets();
