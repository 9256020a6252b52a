// SQL through each database's own command-line client (sqlite3, mariadb,
// psql), independent of the ODBC layer under test: for loading schemas and for
// checking what the daemon wrote.
#pragma once

#include "support/DbTarget.h"

#include <string>

// The repository's db/ folder (schema.sql and sample.sql per database kind).
std::string SchemaRoot();
// Runs SQL text on the target as its test user; throws std::runtime_error
// (password removed from the message) when any statement fails. Returns the
// result rows: one line each, fields separated by "|", NULL written as NULL.
std::string RunSql(const TDbTarget& target, const std::string& sql);
// RunSql with the content of a file.
void LoadSqlFile(const TDbTarget& target, const std::string& path);
// db/<kind>/schema.sql, then db/<kind>/sample.sql when withSample.
void LoadSchema(const TDbTarget& target, bool withSample = true);
