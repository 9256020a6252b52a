// Reading the diagnostic records of a failed ODBC call.
#pragma once

#include "odbc/ODBCDef.h"

#include <string>

// Reads record `recordNumber` of `handle` into `text` as "<message>. State:  <state>".
// False after the last record, and for state IM001 (the driver lacks a function),
// which ends the reading with an empty text.
bool ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, int recordNumber, std::string& text);

// True when a diagnostic with this SQLSTATE and native error code says that the
// connection to the database is gone: the server went away, the link broke,
// or the server cannot be reached.
bool IsConnectionGone(const std::string& state, SQLINTEGER nativeError);

// True when any diagnostic record of `handle` says so (IsConnectionGone).
bool DiagnosticsSayConnectionGone(SQLSMALLINT handleType, SQLHANDLE handle);
