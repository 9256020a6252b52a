// Control functions of the fake ODBC driver manager. Tests call them through
// FakeOdbc.h, which resolves them from the same loaded copy of the library
// that the code under test binds, so both share one state.
//
// Conventions: a return code is an ODBC SQLRETURN value (0 success, 1 success
// with info, -1 error, 100 no data, ...). "times" counts how often a scripted
// answer is used; -1 means for ever. Texts are copied; NULL is allowed where
// noted.
#pragma once

#define FAKEODBC_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Forgets everything: call log, scripts, result sets, data sources, diagnostic
// records, counters, handles (old handles become invalid), and wakes any
// SQLExecDirect that waits.
FAKEODBC_EXPORT void FakeOdbc_Reset(void);

// The call log: one line per entry-point call, in call order, each ending in
// '\n'. The text stays valid until the calling thread calls it again.
FAKEODBC_EXPORT const char* FakeOdbc_CallLog(void);
FAKEODBC_EXPORT void FakeOdbc_ClearCallLog(void);

// Return code of every call of `function` (e.g. "SQLDriverConnect") that no
// script answers. Initially SQL_SUCCESS for all.
FAKEODBC_EXPORT void FakeOdbc_SetDefaultReturn(const char* function, int code);
// Queues one answer for the next call of `function`; queued answers are used
// in the order they were added.
FAKEODBC_EXPORT void FakeOdbc_ScriptReturn(const char* function, int code);
// Answers the next `times` calls whose call-log line equals `callPattern`, or
// starts with it when the pattern ends in '*' (the '*' is not compared).
// Example: ("SQLSetStmtAttr(7,3)", -1, 1).
FAKEODBC_EXPORT void FakeOdbc_ScriptReturnFor(const char* callPattern, int code, int times);
// Answers SQLExecDirect (and SQLExecute of a prepared text) of exactly `sql`,
// or of any text starting with it when matchPrefix is non-zero.
FAKEODBC_EXPORT void FakeOdbc_ScriptExec(const char* sql, int matchPrefix, int code, int times);

// SQLExecDirect waits this long before it answers: 0 not at all, -1 until
// SQLCancel or FakeOdbc_ReleaseExecutions. SQLCancel cuts the wait short and
// the call returns SQL_ERROR with state HY008 on its statement.
FAKEODBC_EXPORT void FakeOdbc_SetExecDelay(int milliseconds);
// Ends every current wait; those calls answer as if the delay had run out.
FAKEODBC_EXPORT void FakeOdbc_ReleaseExecutions(void);
// Number of SQLExecDirect calls waiting right now.
FAKEODBC_EXPORT int FakeOdbc_ExecutingCount(void);
// Number of SQLCancel calls since the last reset.
FAKEODBC_EXPORT int FakeOdbc_CancelCount(void);

// SQLGetInfo answers. After a reset: SQL_FILE_USAGE (84) 0 and
// SQL_CATALOG_LOCATION (114) 1 as 16-bit values, SQL_CATALOG_NAME_SEPARATOR
// (41) ".", SQL_GETDATA_EXTENSIONS (81) 0xF as a 32-bit value. An info type
// without answer makes SQLGetInfo fail with SQL_ERROR.
FAKEODBC_EXPORT void FakeOdbc_SetInfoUShort(int infoType, unsigned value);
FAKEODBC_EXPORT void FakeOdbc_SetInfoUInt(int infoType, unsigned value);
FAKEODBC_EXPORT void FakeOdbc_SetInfoText(int infoType, const char* text);
FAKEODBC_EXPORT void FakeOdbc_RemoveInfo(int infoType);

// SQLGetStmtAttr of `attribute` answers `value` (written as SQLULEN). Without
// it, the value last set on that statement is echoed (0 when never set).
FAKEODBC_EXPORT void FakeOdbc_SetStmtAttrReadBack(int attribute, long long value);

// Completed connection string of a successful SQLDriverConnect; NULL (the
// initial setting) echoes the input string.
FAKEODBC_EXPORT void FakeOdbc_SetDriverConnectOutput(const char* text);

// Appends a data source to the list that SQLDataSources enumerates.
FAKEODBC_EXPORT void FakeOdbc_AddDataSource(const char* name, const char* description);

// Appends a diagnostic record served by SQLGetDiagRec/SQLGetDiagField for
// handles of `handleType` (0: every handle type). fieldMessage is what
// SQLGetDiagField's SQL_DIAG_MESSAGE_TEXT gives; NULL means the same message.
FAKEODBC_EXPORT void FakeOdbc_AddDiagRecord(int handleType, const char* state, int nativeError,
                                            const char* message, const char* fieldMessage);

// Starts a result set that a successful SQLExecDirect of `sql` (exactly, or by
// prefix when matchPrefix is non-zero; NULL: any text no other result set
// matches) opens, for `times` executions. Result sets are tried in the order
// they were started. FakeOdbc_AddColumn and FakeOdbc_AddRow fill the result
// set started last. An execution that matches none opens no result set.
FAKEODBC_EXPORT void FakeOdbc_ScriptResult(const char* sql, int matchPrefix, int times);
FAKEODBC_EXPORT void FakeOdbc_AddColumn(const char* name, int conciseType, long long displaySize);
// `values` holds `count` texts; a NULL entry is an SQL NULL.
FAKEODBC_EXPORT void FakeOdbc_AddRow(int count, const char* const* values);

// Non-zero: SQLGetData answers SQL_NO_DATA when a column is read a second
// time in the same row, until the row changes or SQLSetPos is called.
FAKEODBC_EXPORT void FakeOdbc_SetGetDataSingleRead(int enabled);

// Number of allocated, not yet freed handles of `handleType` (1 env, 2 dbc,
// 3 stmt).
FAKEODBC_EXPORT int FakeOdbc_LiveHandleCount(int handleType);

#ifdef __cplusplus
} // extern "C"
#endif
