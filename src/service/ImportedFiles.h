// TImportedFiles: the files whose rows were committed but which could not
// leave the drop directory (no done directory, or the move failed). The scan
// passes over them so that their rows are never queued twice. The list lives
// in a small text file, rewritten whole through a temporary file, so that it
// holds across restarts:
//
//   # Ostrevin: imported files left in the drop directory
//   <device> <inode> <size> <mtime ns> <reported 0/1> <path>
//
// In the path a backslash is written "\\" and a line feed "\n". A file counts
// as the one recorded only while it has the same name, device, inode, size and
// modification time; an entry whose path holds nothing, or another file, is
// dropped.
#pragma once

#include "platform/FileIdentity.h"

#include <string>
#include <vector>

class TImportedFiles {
public:
    struct TEntry {
        TFileIdentity Identity;
        bool Reported = false; // the scan has said once that it passes over it
        std::string Path;
    };

    enum TLookup { ilNotImported, ilImported, ilImportedFirstSeen };

    // Reads the list from statePath; a missing or unreadable file is an
    // empty list, and lines that cannot be understood are dropped.
    explicit TImportedFiles(std::string statePath);

    // $STATE_DIRECTORY (its first entry) when set, else the directory of the
    // log file, with the state file's name.
    static std::string DefaultStatePath(const std::string& logFile);

    const std::string& StatePath() const { return statePath_; }
    const std::vector<TEntry>& Entries() const { return entries_; }

    // Drops the entries whose path no longer holds the recorded file. An
    // entry whose directory cannot be seen at all is kept: a drop directory
    // that is briefly missing must not bring its files back.
    // True when something was dropped.
    bool Prune();
    // Whether path holds a recorded file; ilImportedFirstSeen the first time
    // this is answered for that entry, which is then marked reported.
    TLookup Lookup(const std::string& path);
    // Records path with the identity it had when it was read.
    void Add(const std::string& path, const TFileIdentity& identity);
    // Writes the list; false when the file could not be replaced. An empty
    // list removes the file.
    bool Save() const;

private:
    void Load();

    std::string statePath_;
    std::vector<TEntry> entries_;
};
