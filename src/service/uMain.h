// TOstrevin: the card intake service. Its timer drives the drop-directory
// pickup and the top-of-hour sweep of the queue on the main thread, while the
// service thread opens the log and both connections, waits for a stop and
// frees everything again.
#pragma once

#include "platform/DateTime.h"
#include "platform/Service.h"
#include "platform/Timer.h"
#include "service/ImportedFiles.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class TExclusiveFile;
class TMessLog;
class TODBC;
class TODBCStatement;
class TSql;

class TOstrevin : public TService {
public:
    // On the main thread, which must have its event loop.
    TOstrevin();
    ~TOstrevin() override;

    // Starts disabled; interval $OSTREVIN_TICK_MS, else 25000 ms.
    TTimer tmrMain;
    // The start-to-stop handler (service thread).
    void ServiceExecute(TService& sender);
    // The tick handler (main thread).
    void tmrMainTimer();
    std::unique_ptr<TMessLog> Log;
    std::string AuditsDir;
    std::string DtlErrorsDir;
    std::string DtlFilesDir;
    std::unique_ptr<TODBC> ImportConnection;
    bool HourlySweepDone = false;

    // The drop-directory pickup (uImport.cpp); virtual so that tests can
    // count scans.
    virtual void ScanDropDirectory();
    void ImportFile(const std::string& Path);
    bool MoveToDirectory(const std::string& Source, const std::string& Directory);

    // The sweep of the futurecard queue into card (uFutureCard.cpp); virtual
    // so that tests can count sweeps.
    virtual void ApplyFutureCards();
    void ApplyFutureCard(TODBCStatement& Queue);
    // True when the INSERT or UPDATE ran; a failure is logged with its text.
    bool WriteCardRow(int Number, bool Exists, TSql& Builder, TODBCStatement& Queue);

    // Reconnects MainConnection and ImportConnection where they are lost or
    // not connected, with the arguments of the start; when an outage is first
    // seen, both are renewed. Logs one line when the
    // ODBC source is first found lost and one when both are back, however
    // many ticks the outage lasts. Called at the start of each tick.
    void ReconnectLostConnections();
    // The connection exists but is lost or not connected: what needs it
    // cannot run this tick.
    static bool ConnectionDown(const TODBC* Connection);
    bool MainConnectionDown() const;
    bool ImportConnectionDown() const;

    // $LOGS_DIRECTORY/ostrevin.log (its first entry), else ostrevin.log
    // beside the executable.
    static std::string LogFilePath();
    // The timer interval: $OSTREVIN_TICK_MS when it is a positive number.
    static unsigned TickInterval();

protected:
    // Runs one row's INSERT in the file's transaction on ImportConnection;
    // virtual so that tests can make a row fail, or throw, in the middle of a
    // file.
    virtual bool RunImportInsert(TODBCStatement& Statement, const std::string& Sql);

    // Disables the timer, waits for a running tick to end and keeps every
    // later tick from doing anything. Called before anything a tick uses is
    // freed.
    void StopTicks();

private:
    class TTeardown;

    // Writes the card and deletes its queue row in one transaction.
    void CommitCardRow(int Id, int Number, bool Exists, TSql& Builder, TODBCStatement& Queue);

    // The committed files left in the drop directory, loaded at first use
    // from the state file (TImportedFiles::DefaultStatePath).
    TImportedFiles& ImportedFiles();
    void SaveImportedFiles();
    // Commits or rolls back the file's transaction, says so and moves the
    // file; Committed is set as soon as the commit succeeded.
    void EndImport(const std::string& Path, int Errors, bool& Committed);
    // True (and logged, rolled back) when ImportConnection was lost during
    // the file's import: the file then stays for a later scan.
    bool KeepForLostConnection(const std::string& Path);
    // Rolls back the file's rows when a stop comes during its import and says
    // so; the file stays for the next start.
    void StopImport(const std::string& Path);
    // True when Path holds a file whose rows are already queued; says so in
    // the log the first time.
    bool PassOverImported(const std::string& Path);
    // Records a committed file that is still at Path.
    void RememberIfLeftInPlace(const std::string& Path, const TFileIdentity& Identity);
    // Explains once per cause why the kernel refuses leases.
    void ExplainLeaseRefusal(const TExclusiveFile& File, const std::string& Path);

    std::optional<TImportedFiles> importedFiles_;
    std::set<int> leaseRefusalsExplained_; // errno values already explained

    // Held by a running tick; StopTicks takes it to wait for that tick.
    std::mutex tickLock_;
    bool ticksStopped_ = false; // guarded by tickLock_
    // "Lost connection to ODBC source" was logged, "Reconnected" not yet.
    bool sourceLost_ = false;
};

// True when Target's month directly follows Reference's month; years are not
// compared (December to January counts).
bool IsNextMonth(TDateTime Reference, TDateTime Target);
