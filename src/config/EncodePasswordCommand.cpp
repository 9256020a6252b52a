/*
 * Reads one clear password line, encodes it with EncodePassword and prints the result, or reports
 * on err without echoing the password.
 */
#include "config/EncodePasswordCommand.h"

#include "config/genkey.h"

#include <istream>
#include <ostream>
#include <string>

int RunEncodePasswordCommand(std::istream& in, std::ostream& out, std::ostream& err) {
    std::string clear;
    std::getline(in, clear);
    // Drops the CR of a CR LF ending, which getline leaves in place.
    if (!clear.empty() && clear.back() == '\r')
        clear.pop_back();
    std::string stored;
    if (!EncodePassword(clear, stored)) {
        err << "The password holds a character that cannot be stored "
               "(only printable ASCII except space, '\"', ';', '{' and '}').\n";
        return 1;
    }
    out << stored << '\n';
    return 0;
}
