#include "service/uMain.h"

// The drop-directory pickup arrives with the import work.
void TOstrevin::ScanDropDirectory() {}

void TOstrevin::ImportFile(const std::string&) {}

bool TOstrevin::MoveToDirectory(const std::string&, const std::string&) {
    return false;
}
