/*
 * Builds the driver connection string and the printable description of a TDbTarget from its
 * fields.
 */
#include "support/DbTarget.h"

std::string TDbTarget::ConnectionString() const {
    const std::string driver = "DRIVER={" + Driver + "};";
    if (Name == "sqlite")
        return driver + "Database=" + Database + ";JournalMode=WAL;";
    // psqlODBC also takes Servername/Port/Username/Password; UID and PWD work on all three.
    const std::string server = Name == "postgresql" ? "Servername=" : "SERVER=";
    return driver + server + Host + ";PORT=" + std::to_string(Port) + ";DATABASE=" + Database +
           ";UID=" + User + ";PWD=" + Password + ";";
}

std::string TDbTarget::Describe() const {
    std::string text = Name + " (DSN " + Dsn + ", database " + Database;
    // Port 0 means there is no server, so the port is left out of the text.
    if (Port)
        text += ", port " + std::to_string(Port);
    return text + ")";
}
