// The ODBC layer: run-time binding of the driver manager, connections,
// statements and typed field access.
#pragma once

#include "odbc/ColInfoList.h"
#include "odbc/DatabaseKind.h"
#include "odbc/MyThread.h"
#include "odbc/ODBCBinding.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCStatement.h"

// The auto-commit connection of the service; created, connected and freed by it.
extern TODBC* MainConnection;
