// Single-row INSERTs per second through TODBCStatement::Execute against a plain
// SQLExecDirect loop on the same connection, on SQLite, MariaDB and PostgreSQL.
// A third loop makes the layer's extra driver calls on the calling thread, so
// the difference between it and the layer is the hand-off to the worker.
//
//   build/odbc_insert_bench [rows per round, default 5000] [rounds, default 5]
#include "odbc/ODBC.h"
#include "support/NativeClient.h"
#include "support/Targets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Builds one 20-column row: row 7 gives INSERT INTO bench (id, c1, ..., c19) Values (7, 'value 1
// of row 7', ..., 'value 19 of row 7').
std::string InsertText(int row) {
    std::string sql = "INSERT INTO bench (id";
    for (int c = 1; c <= 19; ++c)
        sql += ", c" + std::to_string(c);
    sql += ") Values (" + std::to_string(row);
    for (int c = 1; c <= 19; ++c)
        sql += ", 'value " + std::to_string(c) + " of row " + std::to_string(row) + "'";
    return sql + ")";
}

void CreateTable(const TDbTarget& target) {
    std::string sql = "CREATE TABLE bench (id INTEGER";
    for (int c = 1; c <= 19; ++c)
        sql += ", c" + std::to_string(c) + " VARCHAR(40)";
    RunSql(target, sql + ");");
}

// Rows per second of `insert` over `rows` rows in one transaction.
double RowsPerSecond(TODBC& connection, int rows, int& nextId,
                     const std::function<bool(const std::string&)>& insert) {
    const auto start = TClock::now();
    // nextId is shared by reference, so ids keep rising across the warm-up, the loops and the
    // rounds, and no row repeats an earlier id.
    for (int i = 0; i < rows; ++i)
        if (!insert(InsertText(nextId++))) {
            std::fprintf(stderr, "insert failed\n");
            // Any failed insert ends the program with status 1 instead of reporting a rate.
            std::exit(1);
        }
    // The commit falls inside the timed span, so each rate includes ending the transaction.
    connection.EndTransaction(true);
    const std::chrono::duration<double> elapsed = TClock::now() - start;
    return rows / elapsed.count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(const TDbTarget& target, int rows, int rounds) {
    CreateTable(target);
    TODBC connection;
    // true opens the connection in manual commit, so each loop's rows stay in one transaction
    // until RowsPerSecond ends it.
    if (!connection.Connect(target.Dsn, target.User, target.Password, "", true, "", "")) {
        std::fprintf(stderr, "%s: cannot connect\n", target.Name.c_str());
        std::exit(1);
    }
    TODBCStatement layer(connection);
    TODBCStatement plain(connection);
    // The two plain loops drive the second statement's raw handle directly, without going through
    // its Execute.
    SQLHSTMT handle = plain.StatementHandle();
    auto execDirect = [handle](const std::string& sql) {
        OdbcApi::SQLFreeStmt(handle, SQL_CLOSE);
        return SQL_SUCCEEDED(OdbcApi::SQLExecDirect(
            handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
    };
    auto sameCallsInline = [handle](const std::string& sql) {
        // SQL_UNBIND and SQLNumResultCols are the layer's extra driver calls, made here on the
        // calling thread.
        OdbcApi::SQLFreeStmt(handle, SQL_UNBIND);
        OdbcApi::SQLFreeStmt(handle, SQL_CLOSE);
        const bool ok = SQL_SUCCEEDED(OdbcApi::SQLExecDirect(
            handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
        SQLSMALLINT columns = 0;
        OdbcApi::SQLNumResultCols(handle, &columns);
        return ok;
    };
    auto throughLayer = [&layer](const std::string& sql) { return layer.Execute(sql); };

    int nextId = 1;
    // A warm-up of rows/5 inserts (1000 at the default) through the layer; its rate is dropped,
    // but its ids are still used up.
    RowsPerSecond(connection, rows / 5, nextId, throughLayer); // warm-up
    std::vector<double> plainRates, inlineRates, layerRates, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double p = RowsPerSecond(connection, rows, nextId, execDirect);
        const double i = RowsPerSecond(connection, rows, nextId, sameCallsInline);
        const double l = RowsPerSecond(connection, rows, nextId, throughLayer);
        plainRates.push_back(p);
        inlineRates.push_back(i);
        layerRates.push_back(l);
        // Each round's ratio is layer over plain within that round; the printed ratio is the
        // median of these, not a ratio of the medians.
        ratios.push_back(l / p);
    }
    std::printf("%-10s plain %8.0f rows/s   same calls inline %8.0f (%.2f)   "
                "Execute %8.0f rows/s   ratio %.2f (rounds: ",
                target.Name.c_str(), Median(plainRates), Median(inlineRates),
                Median(inlineRates) / Median(plainRates), Median(layerRates), Median(ratios));
    for (double r : ratios)
        std::printf(" %.2f", r);
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for an argument that is not a number.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("single-row INSERTs of 20 columns, %d rows per round, %d rounds, medians\n", rows,
                rounds);
    for (const TDbTarget& target : AvailableTargets())
        Measure(target, rows, rounds);
    return 0;
}
