#include "odbc/Transaction.h"

#include "odbc/ODBCConnection.h"

TTransaction::TTransaction(TODBC& connection)
    : connection_(connection), active_(connection.SetAutoCommit(false)) {}

TTransaction::~TTransaction() {
    if (!active_)
        return;
    // After a commit there is nothing to undo: a rollback would only cost the
    // server a round trip per transaction.
    if (!committed_)
        connection_.EndTransaction(false);
    connection_.SetAutoCommit(true);
}

bool TTransaction::Commit() {
    committed_ = !active_ || connection_.EndTransaction(true);
    return committed_;
}

bool TTransaction::Rollback() {
    committed_ = false;
    return active_ && connection_.EndTransaction(false);
}
