/*
 * Wires a drop, a done and an error directory and a replaceable service object to a test database.
 * The constructor creates the directories, writes their paths into the settings row and builds the
 * first TPickupService through Restart, which moves the import connection over from the previous
 * service (the harness's own the first time) and opens a new log on the same file. The destructor
 * hands the import connection back to the harness before the service is freed. RunImportInsert
 * records each insert and calls the test's hooks around the real one.
 */
#include "integration/pickup/PickupBed.h"

#include "odbc/ODBC.h"
#include "support/Files.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

bool TPickupService::RunImportInsert(TODBCStatement& statement, const std::string& sql) {
    // The number is taken before the push, so the first insert is 0; Inserts is never cleared, so
    // the count runs on across files.
    const std::size_t position = Inserts.size();
    Inserts.push_back(sql);
    // The text is recorded before the hook runs, so an insert cut off by a throwing hook still
    // appears in Inserts.
    if (BeforeInsert)
        BeforeInsert(position);
    const bool ok = THarnessOstrevin::RunImportInsert(statement, sql);
    if (AfterInsert)
        AfterInsert(position);
    return ok;
}

// Files is declared before the three directory strings, so its path exists when they are built
// from it.
TPickupBed::TPickupBed(const TDbTarget& target)
    : Harness(target), DropDir(Files.File("drop")), DoneDir(Files.File("done")),
      ErrorsDir(Files.File("errors")) {
    for (const std::string& dir : {DropDir, DoneDir, ErrorsDir})
        fs::create_directory(dir);
    // The settings row must point at the new directories before the first service is built.
    SetDirectories(DropDir, DoneDir, ErrorsDir);
    Restart();
}

TPickupBed::~TPickupBed() {
    // The harness frees the connections in the service's order.
    Harness.Service.ImportConnection = std::move(Service->ImportConnection);
    Service.reset();
}

void TPickupBed::Restart() {
    auto next = std::make_unique<TPickupService>();
    // On the first call there is no TPickupService yet, so the import connection comes from the
    // harness's service.
    TOstrevin& from = Service ? static_cast<TOstrevin&>(*Service) : Harness.Service;
    next->ImportConnection = std::move(from.ImportConnection);
    // Both earlier owners of the log file are freed before a new log opens on the same path.
    Service.reset();
    Harness.Service.Log.reset();
    next->Log = std::make_unique<TMessLog>(Harness.LogPath(), false, false, false);
    Service = std::move(next);
}

void TPickupBed::SetDirectories(const std::string& drop, const std::string& done,
                                const std::string& errors) {
    // Paths are pasted into the SQL as given; passing "" stores an empty value.
    Harness.Sql("UPDATE settings SET audits_dir = '" + drop + "', dtlfiles_dir = '" + done +
                "', dtlerrors_dir = '" + errors + "'");
}

std::string TPickupBed::Drop(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = DropDir + "/" + name;
    WriteTextFile(path, text, mode);
    ::chmod(path.c_str(), mode); // past the umask
    return path;
}

std::vector<int> TPickupBed::QueuedNumbers() const {
    // The client prints one number per line; blank lines are skipped.
    std::istringstream lines(Harness.Sql("SELECT number FROM futurecard ORDER BY number"));
    std::vector<int> numbers;
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            numbers.push_back(std::stoi(line));
    return numbers;
}

std::vector<std::string> TPickupBed::Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error_code, a missing directory gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Row(int number) {
    // Row(9001) gives "A,9001,Staff,Test pass,0815,20240301,1800,20240331,5,North wing".
    return "A," + std::to_string(number) +
           ",Staff,Test pass,0815,20240301,1800,20240331,5,North wing";
}

// Rows({1, 2}) gives two such lines, each ending in "\r\n".
std::string Rows(std::initializer_list<int> numbers) {
    std::string text;
    for (const int number : numbers)
        text += Row(number) + "\r\n";
    return text;
}
