/*
 * Defines MainConnection, which stays null until the service assigns it.
 */
#include "odbc/ODBC.h"

TODBC* MainConnection = nullptr;
