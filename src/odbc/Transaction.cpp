#include "odbc/Transaction.h"

#include "odbc/ODBCConnection.h"

TTransaction::TTransaction(TODBC& connection)
    : connection_(connection), active_(connection.SetAutoCommit(false)) {}

TTransaction::~TTransaction() {
    if (!active_)
        return;
    connection_.EndTransaction(false);
    connection_.SetAutoCommit(true);
}

bool TTransaction::Commit() {
    return !active_ || connection_.EndTransaction(true);
}

bool TTransaction::Rollback() {
    return active_ && connection_.EndTransaction(false);
}
