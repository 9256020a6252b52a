/*
 * Keeps, in memory and in a state file, the identities of imported files that are still in the
 * drop directory. The constructor loads the file. The caller then runs Prune to forget files that
 * are gone or replaced, Lookup for each scanned path, Add after a commit, and Save to write the
 * list back. Lookup's reported mark lives only in memory until Save runs.
 */
#include "service/ImportedFiles.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

const char* const StateFileName = "ostrevin-imported.state";
const char* const Header = "# Ostrevin: imported files left in the drop directory";
constexpr mode_t StateFileMode = 0640;

std::string EscapePath(const std::string& path) {
    std::string text;
    for (const char c : path) {
        // Only backslash and line feed are escaped, which keeps each entry on one line and lets
        // UnescapePath reverse the escaping exactly.
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

bool UnescapePath(const std::string& text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        // A lone backslash at the end, or an unknown escape, rejects the whole line.
        if (++i == text.size())
            return false;
        if (text[i] == '\\')
            path += '\\';
        else if (text[i] == 'n')
            path += '\n';
        else
            return false;
    }
    // An entry with an empty path is dropped on load.
    return !path.empty();
}

bool ParseEntry(const std::string& line, TImportedFiles::TEntry& entry) {
    std::istringstream fields(line);
    int reported = 0;
    fields >> entry.Identity.Device >> entry.Identity.Inode >> entry.Identity.Size >>
        entry.Identity.ModifiedNs >> reported;
    // Exactly one space must follow the flag; the rest of the line, spaces included, is the path.
    if (!fields || fields.get() != ' ' || (reported != 0 && reported != 1))
        return false;
    entry.Reported = reported == 1;
    std::string rest;
    std::getline(fields, rest);
    return UnescapePath(rest, entry.Path);
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a/b" gives "a", "/b" gives "/", and a bare name gives ".", so the result is never empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DirectoryVisible(const std::string& path) {
    return IdentityOfPath(DirectoryOf(path)).has_value();
}

} // namespace

TImportedFiles::TImportedFiles(std::string statePath) : statePath_(std::move(statePath)) {
    Load();
}

std::string TImportedFiles::DefaultStatePath(const std::string& logFile) {
    const char* state = std::getenv("STATE_DIRECTORY");
    std::string dir = state ? state : "";
    // The variable may list several directories separated by ':'; only the first is used.
    dir = dir.substr(0, dir.find(':'));
    if (dir.empty())
        dir = DirectoryOf(logFile);
    // dir is never empty here, since DirectoryOf always returns text: "logs/app.log" gives
    // "logs/ostrevin-imported.state".
    return dir + (dir.back() == '/' ? "" : "/") + StateFileName;
}

void TImportedFiles::Load() {
    std::ifstream file(statePath_, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        TEntry entry;
        if (!line.empty() && line[0] != '#' && ParseEntry(line, entry))
            entries_.push_back(std::move(entry));
    }
}

bool TImportedFiles::Prune() {
    const auto before = entries_.size();
    std::erase_if(entries_, [](const TEntry& entry) {
        const std::optional<TFileIdentity> now = IdentityOfPath(entry.Path);
        if (now)
            return *now != entry.Identity;
        // errno is read right after IdentityOfPath failed. Only ENOENT with a visible directory
        // drops the entry; any other failure keeps it.
        return errno == ENOENT && DirectoryVisible(entry.Path);
    });
    return entries_.size() != before;
}

TImportedFiles::TLookup TImportedFiles::Lookup(const std::string& path) {
    const std::optional<TFileIdentity> now = IdentityOfPath(path);
    if (!now)
        return ilNotImported;
    for (TEntry& entry : entries_) {
        // By name rather than by path: the drop directory may be spelt another
        // way in the settings next time.
        if (NameOf(entry.Path) != NameOf(path) || entry.Identity != *now)
            continue;
        if (entry.Reported)
            return ilImported;
        entry.Reported = true;
        return ilImportedFirstSeen;
    }
    return ilNotImported;
}

void TImportedFiles::Add(const std::string& path, const TFileIdentity& identity) {
    // Matching is on the exact path text, so each path has at most one entry, and the new entry
    // starts unreported.
    std::erase_if(entries_, [&path](const TEntry& entry) { return entry.Path == path; });
    entries_.push_back({identity, false, path});
}

bool TImportedFiles::Save() const {
    if (entries_.empty())
        return ::unlink(statePath_.c_str()) == 0 || errno == ENOENT;
    std::ostringstream text;
    text << Header << '\n';
    for (const TEntry& entry : entries_)
        text << entry.Identity.Device << ' ' << entry.Identity.Inode << ' ' << entry.Identity.Size
             << ' ' << entry.Identity.ModifiedNs << ' ' << (entry.Reported ? 1 : 0) << ' '
             << EscapePath(entry.Path) << '\n';
    TAtomicFile file(statePath_, StateFileMode);
    return file.Write(text.str()) && file.Commit();
}
