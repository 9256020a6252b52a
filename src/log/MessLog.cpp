/*
 * Time-stamps lines into an in-memory buffer under a recursive mutex. The buffer is appended to
 * the current log file when it reaches FlushThreshold or when WriteMessage is called. With
 * rotation, each flush first checks for a new day number, moves currentLogFile_ to the name
 * carrying it and may delete a leftover file there; it then opens, appends and closes the file.
 * The buffer is cleared only after the file opened, so a failed open keeps the lines for the next
 * flush.
 */
#include "log/MessLog.h"

#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const DefaultLogName = "Messages.log";
const mode_t NewLogMode = 0640;

std::string MakeAbsolute(const std::string& name) {
    std::error_code ec;
    // A relative name is resolved against the current directory; on error the name is kept as
    // given.
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec)
        return name;
    // lexically_normal drops "." and ".." parts, so "logs/../Messages.log" under /var becomes
    // "/var/Messages.log".
    return full.lexically_normal().string();
}

// Position of the extension's dot: the last "." after the last "/".
std::string::size_type ExtensionStart(const std::string& name) {
    const auto dot = name.rfind('.');
    const auto slash = name.rfind('/');
    // For "/var/log.d/Messages" the dot lies before the last slash, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// Opens the log for appending, creating it when it does not exist yet.
int OpenForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // Only a missing file leads to creation; any other failure, such as a permission error, is
    // reported at once.
    if (errno != ENOENT)
        throw std::runtime_error("Cannot open file " + path);
    // The new file's mode 0640 is further reduced by the process umask.
    const int created = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, NewLogMode);
    if (created < 0)
        throw std::runtime_error("Cannot create file " + path);
    return created;
}

std::string StampedLine(const std::string& text) {
    // The stamp is taken when the line is added, not when it is written.
    return TMessLog::FormatTimeStamp(Now()) + " - " + text;
}

} // namespace

TMessLog::TMessLog(const std::string& fileName, bool deleteExisting, bool rotateDaily,
                   bool dayOfMonth)
    : fileName_(MakeAbsolute(fileName.empty() ? DefaultLogName : fileName)),
      deleteExisting_(deleteExisting), rotateDaily_(rotateDaily), dayOfMonth_(dayOfMonth) {
    if (rotateDaily_) {
        // A rotating log deletes an old file only when it moves on to it.
        currentLogFile_ = DayFileName();
    } else {
        currentLogFile_ = fileName_;
        if (deleteExisting_ && FileExists(currentLogFile_))
            ForceDeleteFile(currentLogFile_);
    }
    // FlushThreshold still holds 250 at this point, so this only buffers the line.
    Add("Start Log");
}

TMessLog::~TMessLog() {
    try {
        // A non-empty message makes FlushLog write even when the buffer is empty.
        WriteMessage("End Log");
    } catch (...) {
        // Nowhere left to report to.
    }
}

int TMessLog::Add(const std::string& s) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    lines_.push_back(StampedLine(s));
    // The index is taken before a possible flush empties the buffer.
    int result = static_cast<int>(lines_.size()) - 1;
    // With the threshold at 250, the 250th buffered line triggers the write and Add returns -1.
    if (FlushThreshold > 0 && lines_.size() >= static_cast<std::size_t>(FlushThreshold)) {
        FlushLog("");
        result = -1;
    }
    return result;
}

void TMessLog::WriteMessage(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    FlushLog(msg);
}

void TMessLog::FlushLog(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Nothing to write: no file is opened and no day switch is checked.
    if (lines_.empty() && msg.empty())
        return;
    // The day is checked only at flush, so lines buffered before midnight go to the new day's
    // file.
    SwitchDayIfNeeded();
    AppendBufferToFile(msg.empty() ? std::string() : StampedLine(msg));
    lines_.clear();
}

void TMessLog::SwitchDayIfNeeded() {
    if (!rotateDaily_)
        return;
    const int day = DayNumber(Now());
    // Only the number is compared: flushes exactly a week apart (a month with day of month) keep
    // appending to the same file without deleting it.
    if (day == currentDay_)
        return;
    currentDay_ = day;
    currentLogFile_ = NameWithDay(day);
    // The file left from the last time this day number came round starts afresh.
    if (deleteExisting_ && FileExists(currentLogFile_))
        ForceDeleteFile(currentLogFile_);
}

void TMessLog::AppendBufferToFile(const std::string& msgLine) {
    // The file is opened for each flush and closed when the handle leaves scope.
    const TUniqueFd file(OpenForAppend(currentLogFile_));
    // A short write is not reported: the log has nowhere to report it.
    for (const std::string& line : lines_)
        WriteLine(file.Get(), line, 0);
    if (!msgLine.empty())
        WriteLine(file.Get(), msgLine, 0);
}

std::string TMessLog::DayFileName() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Besides naming the file, this records today as the current day, so the first flush today
    // does not switch files.
    currentDay_ = DayNumber(Now());
    return NameWithDay(currentDay_);
}

int TMessLog::DayNumber(TDateTime now) const {
    return dayOfMonth_ ? DecodeDateTime(now).Day : DayOfWeek(now);
}

std::string TMessLog::NameWithDay(int day) const {
    const auto dot = ExtensionStart(fileName_);
    const std::string base = dot == std::string::npos ? fileName_ : fileName_.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : fileName_.substr(dot);
    // "/var/log/Messages.log" with day 3 gives "/var/log/Messages3.log"; a name without extension
    // just gets the digit appended.
    return base + std::to_string(day) + ext;
}

bool TMessLog::WriteLine(int fd, const std::string& text, int width) {
    std::string data = text;
    // resize pads with spaces or cuts the text to exactly width characters.
    if (width > 0)
        data.resize(static_cast<std::size_t>(width), ' ');
    data += "\r\n";
    return WriteAll(fd, data);
}

std::string TMessLog::FormatTimeStamp(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char text[32];
    // The 21 characters fit the 32-byte buffer; Year % 100 turns 1999 into "99".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d %02d/%02d/%02d", p.Hour, p.Minute,
                  p.Second, p.MilliSecond, p.Day, p.Month, p.Year % 100);
    return text;
}

std::string TMessLog::CurrentLogFile() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return currentLogFile_;
}

int TMessLog::CurrentDay() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return currentDay_;
}

std::size_t TMessLog::Count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return lines_.size();
}

std::vector<std::string> TMessLog::BufferedLines() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Returns a copy, so the caller's lines stay valid while others add lines.
    return lines_;
}

void ForceDeleteFile(const std::string& path) noexcept {
    struct stat st {};
    // A symlink is not chmodded, since chmod would change its target; only owner write is added
    // and the other permission bits are kept.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    ::unlink(path.c_str());
}
