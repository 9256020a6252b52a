// The "ENCODEPASSWORD" switch: turns a clear password into the form kept in
// the registry store's "Pass" or "EmailPass" value.
#pragma once

#include <iosfwd>

// Reads one line from `in` (its LF or CR LF dropped) and writes its stored
// form and a line feed to `out`. A password that cannot be stored gets a
// message on `err` (without the password) and the result 1; otherwise 0.
int RunEncodePasswordCommand(std::istream& in, std::ostream& out, std::ostream& err);
