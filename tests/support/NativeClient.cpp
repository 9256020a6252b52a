/*
 * Runs SQL text on a TDbTarget through the command-line client that matches the target's Name,
 * feeding the SQL on standard input. Each client is set to print one row per line, join fields
 * with "|", write NULL as NULL and stop at the first failing statement. RunSql therefore returns
 * comparable text or throws; LoadSqlFile and LoadSchema pass files under SchemaRoot through it.
 */
#include "support/NativeClient.h"

#include "support/Files.h"
#include "support/Process.h"
#include "support/RandomSecret.h"

#include <algorithm>
#include <stdexcept>

namespace {

TRunResult RunSqlite(const TDbTarget& target, const std::string& sql) {
    // -bail stops at the first error, and .timeout 10000 waits up to ten seconds on a locked
    // database file.
    return RunProcess({"sqlite3", "-batch", "-bail", "-noheader", "-separator", "|", "-nullvalue",
                       "NULL", "-cmd", ".timeout 10000", target.Database},
                      TRunOptions().WithInput(sql));
}

TRunResult RunMariaDb(const TDbTarget& target, const std::string& sql) {
    // --no-defaults ignores option files, and the password travels in MYSQL_PWD rather than on the
    // command line.
    TRunResult result =
        RunProcess({"mariadb", "--no-defaults", "--protocol=TCP", "-h", target.Host, "-P",
                    std::to_string(target.Port), "-u", target.User, "--batch", "--raw",
                    "--skip-column-names", target.Database},
                   TRunOptions().WithInput(sql).WithEnv("MYSQL_PWD", target.Password));
    // Batch output separates fields with tabs; turning them into "|" matches the other clients,
    // though a tab inside a value becomes "|" as well.
    std::replace(result.Output.begin(), result.Output.end(), '\t', '|');
    return result;
}

TRunResult RunPsql(const TDbTarget& target, const std::string& sql) {
    // -X skips psqlrc, -A and -t give unaligned rows without headers, and ON_ERROR_STOP=1 makes
    // the first failing statement end psql with a failure status.
    return RunProcess({"psql", "-X", "-q", "-A", "-t", "-F", "|", "-P", "null=NULL", "-v",
                       "ON_ERROR_STOP=1", "-h", target.Host, "-p", std::to_string(target.Port),
                       "-U", target.User, "-d", target.Database},
                      TRunOptions().WithInput(sql).WithEnv("PGPASSWORD", target.Password));
}

} // namespace

std::string SchemaRoot() {
    // OSTREVIN_SOURCE_DIR must be defined when this file is compiled.
    return std::string(OSTREVIN_SOURCE_DIR) + "/db";
}

std::string RunSql(const TDbTarget& target, const std::string& sql) {
    TRunResult result;
    if (target.Name == "sqlite")
        result = RunSqlite(target, sql);
    else if (target.Name == "mariadb")
        result = RunMariaDb(target, sql);
    else if (target.Name == "postgresql")
        result = RunPsql(target, sql);
    else
        throw std::invalid_argument("unknown database kind " + target.Name);
    if (!result.Ok())
        throw std::runtime_error("SQL failed on " + target.Describe() + ": " +
                                 Redacted(result.Output, {target.Password}));
    return result.Output;
}

void LoadSqlFile(const TDbTarget& target, const std::string& path) {
    RunSql(target, ReadTextFile(path));
}

void LoadSchema(const TDbTarget& target, bool withSample) {
    const std::string folder = SchemaRoot() + "/" + target.Name;
    LoadSqlFile(target, folder + "/schema.sql");
    if (withSample)
        LoadSqlFile(target, folder + "/sample.sql");
}
