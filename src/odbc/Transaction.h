// TTransaction: one transaction on a connection that otherwise runs in
// auto-commit mode. Auto-commit is off while the object lives. Unless the last
// word was a successful Commit, what is left is rolled back when it ends,
// before auto-commit goes on again (switching it on would commit it); so end
// with Commit only when nothing runs after it.
#pragma once

class TODBC;

class TTransaction {
public:
    explicit TTransaction(TODBC& connection);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    // False when the driver would not leave auto-commit mode: every statement
    // then commits on its own and nothing can be rolled back.
    bool Active() const { return active_; }
    // Ends the work so far; the next statement starts a new transaction.
    // Without an active transaction Commit is true (all is committed already)
    // and Rollback false (nothing could be undone).
    bool Commit();
    bool Rollback();

private:
    TODBC& connection_;
    bool active_;
    bool committed_ = false; // the last call was a successful Commit
};
