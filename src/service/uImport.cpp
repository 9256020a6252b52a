// The drop-directory pickup: every "*.csv" file of the drop directory is
// queued into futurecard in one transaction per file and moved to the done
// or the error directory.
#include "service/uMain.h"

#include "log/MessLog.h"
#include "odbc/ODBC.h"
#include "odbc/sql.h"
#include "platform/DirectoryScan.h"
#include "platform/ExclusiveFile.h"
#include "platform/FileMove.h"
#include "service/ImportFormat.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

const char* const ImportPattern = "*.csv";

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's lines, read through the leased descriptor. Throws when the file
// cannot be read, or when another process opened it meanwhile and may have
// been writing to it.
TStringListSDF LoadImportLines(TExclusiveFile& file) {
    std::string text;
    if (!file.ReadAll(text))
        throw std::runtime_error(std::strerror(file.Error()));
    if (!file.LeaseHeld())
        throw std::runtime_error("opened by another process while being read");
    return SplitFileLines(text);
}

} // namespace

void TOstrevin::ScanDropDirectory() {
    if (!MainConnection || !ImportConnection)
        return;
    // Stays open with its result through the imports and the sweep.
    TODBCStatement settings(*MainConnection, true, false);
    settings.Execute("SELECT * FROM settings", false, false);
    AuditsDir = settings.FieldAsString("audits_dir");
    DtlFilesDir = settings.FieldAsString("dtlfiles_dir");
    DtlErrorsDir = settings.FieldAsString("dtlerrors_dir");
    if (ImportedFiles().Prune())
        SaveImportedFiles();
    if (AuditsDir.empty())
        return;
    bool found = false;
    for (const std::string& name : FindFiles(AuditsDir, ImportPattern)) {
        const std::string path = JoinPath(AuditsDir, name);
        if (PassOverImported(path))
            continue;
        found = true;
        ImportFile(path);
        // The other files wait for the reconnect at the next tick, or for
        // the next start.
        if (ImportConnection->Lost() || Terminated())
            break;
    }
    if (found)
        ApplyFutureCards();
}

void TOstrevin::ImportFile(const std::string& Path) {
    TExclusiveFile file(Path);
    if (!file.IsOpen()) {
        ExplainLeaseRefusal(file, Path);
        Log->WriteMessage("Failed to exclusively open " + Path + ", will retry later.");
        return;
    }
    TStringListSDF lines;
    TStringListSDF fields;
    TSql builder(ImportConnection->DatabaseKind());
    TODBCStatement statement(*ImportConnection, false, false);
    TImportRowBuilder rows;
    int errors = 0;
    bool committed = false;
    TFileIdentity identity;
    try {
        lines = LoadImportLines(file);
        identity = file.Identity().value_or(TFileIdentity{});
        file.Close();
        for (const std::string& line : lines) {
            if (Terminated()) {
                StopImport(Path);
                return;
            }
            SplitCsvLine(fields, line);
            builder.Clear();
            const std::optional<std::string> insert = rows.BuildRow(builder, fields);
            if (insert && !RunImportInsert(statement, *insert)) {
                // Every later insert would fail the same way; the file is
                // not at fault.
                if (ImportConnection->Lost())
                    break;
                ++errors;
                Log->WriteMessage("Error in SQL: " + *insert);
            }
        }
        EndImport(Path, errors, committed);
        if (committed)
            RememberIfLeftInPlace(Path, identity);
    } catch (...) {
        // Rows inserted before the failure must not ride along with the next
        // file's commit; rows already committed must not be queued again.
        if (committed)
            RememberIfLeftInPlace(Path, identity);
        else
            ImportConnection->EndTransaction(false);
        Log->WriteMessage("Failed to load " + Path + ", will retry later");
    }
}

void TOstrevin::EndImport(const std::string& Path, int Errors, bool& Committed) {
    if (KeepForLostConnection(Path))
        return;
    std::string destination = DtlErrorsDir;
    if (Errors == 0 && ImportConnection->EndTransaction(true)) {
        Committed = true;
        destination = DtlFilesDir;
        Log->WriteMessage("Picked up " + Path);
    } else {
        // A commit that failed may leave the transaction open (SQLite keeps
        // it after a deferred constraint fails).
        ImportConnection->EndTransaction(false);
        if (KeepForLostConnection(Path))
            return;
        if (Errors == 0)
            Log->WriteMessage("Failed to commit " + Path);
    }
    if (!MoveToDirectory(Path, destination))
        Log->WriteMessage("Cannot move file: " + Path + " to " + destination);
}

// A file whose import failed because ImportConnection went away stays in the
// drop directory, its transaction rolled back, for the import after the
// reconnect.
bool TOstrevin::KeepForLostConnection(const std::string& Path) {
    if (!ImportConnection->Lost())
        return false;
    ImportConnection->EndTransaction(false);
    Log->WriteMessage("Lost connection to ODBC source while importing " + Path +
                      ", will retry later.");
    return true;
}

// A stop ends an import between two lines instead of waiting for the end of a
// large file: the rows go back and the file stays in the drop directory, to
// be imported whole at the next start.
void TOstrevin::StopImport(const std::string& Path) {
    ImportConnection->EndTransaction(false);
    Log->WriteMessage("Stopped while importing " + Path + ", will retry later.");
}

bool TOstrevin::MoveToDirectory(const std::string& Source, const std::string& Directory) {
    if (Directory.empty())
        return true;
    return MoveFileReplacing(Source, JoinPath(Directory, FileNameOf(Source)));
}

bool TOstrevin::RunImportInsert(TODBCStatement& Statement, const std::string& Sql) {
    return Statement.Execute(Sql, false, false);
}

TImportedFiles& TOstrevin::ImportedFiles() {
    if (!importedFiles_)
        importedFiles_.emplace(TImportedFiles::DefaultStatePath(Log->FileName()));
    return *importedFiles_;
}

void TOstrevin::SaveImportedFiles() {
    if (!ImportedFiles().Save())
        Log->WriteMessage("Cannot save the list of imported files: " + ImportedFiles().StatePath());
}

bool TOstrevin::PassOverImported(const std::string& Path) {
    switch (ImportedFiles().Lookup(Path)) {
    case TImportedFiles::ilNotImported:
        return false;
    case TImportedFiles::ilImportedFirstSeen:
        SaveImportedFiles();
        Log->WriteMessage("Already imported " + Path + ", left in place.");
        return true;
    case TImportedFiles::ilImported:
        break;
    }
    return true;
}

void TOstrevin::RememberIfLeftInPlace(const std::string& Path, const TFileIdentity& Identity) {
    const std::optional<TFileIdentity> now = IdentityOfPath(Path);
    if (!now || !now->SameFile(Identity))
        return;
    ImportedFiles().Add(Path, Identity);
    SaveImportedFiles();
}

void TOstrevin::ExplainLeaseRefusal(const TExclusiveFile& File, const std::string& Path) {
    if (File.Outcome() != TExclusiveFile::eoNoLease)
        return;
    if (!leaseRefusalsExplained_.insert(File.Error()).second)
        return;
    if (File.Error() == EACCES)
        Log->WriteMessage("Cannot take a file lease on " + Path +
                          ": it belongs to another user and the service lacks the CAP_LEASE "
                          "capability (AmbientCapabilities=CAP_LEASE in its unit).");
    else
        Log->WriteMessage("Cannot take a file lease on " + Path + ": " +
                          std::strerror(File.Error()) + ".");
}
