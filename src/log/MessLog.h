// TMessLog: the daemon's message log. Lines are time-stamped when they are
// added, buffered in memory and appended to the file in one go; WriteMessage
// writes the buffer and its own line at once. With RotateDaily the file name
// carries a day number (day of the week, Sunday 1, or day of the month), so the
// daemon keeps one file per weekday.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DateTime.h"

class TMessLog {
public:
    // An empty fileName stands for "Messages.log"; the name is made absolute
    // against the current directory. Buffers "Start Log"; opens no file.
    TMessLog(const std::string& fileName, bool deleteExisting, bool rotateDaily, bool dayOfMonth);
    // Writes "End Log" with anything still buffered. A failure to write is
    // swallowed here: a destructor must not throw.
    ~TMessLog();

    TMessLog(const TMessLog&) = delete;
    TMessLog& operator=(const TMessLog&) = delete;

    // Buffers one time-stamped line. Returns its position in the buffer
    // (from 0), or -1 when the buffer reached FlushThreshold and was written.
    // Throws std::runtime_error when that write cannot open the file.
    int Add(const std::string& s);
    // Writes the buffered lines, then one time-stamped line for msg unless it
    // is empty. Throws std::runtime_error ("Cannot create file %s" / "Cannot
    // open file %s") when the file cannot be opened; the buffer is kept then.
    void WriteMessage(const std::string& msg);
    // The step behind WriteMessage; takes the lock itself as well (re-entrant).
    void FlushLog(const std::string& msg);
    // Sets CurrentDay from today's date and returns the file name with it.
    std::string DayFileName();
    // Writes text (padded or cut to width unless width is 0) and CR LF.
    // True when every byte was written.
    static bool WriteLine(int fd, const std::string& text, int width);
    // "hh:nn:ss.zzz dd/mm/yy".
    static std::string FormatTimeStamp(TDateTime value);

    const std::string& FileName() const { return fileName_; }
    std::string CurrentLogFile() const;
    int CurrentDay() const;
    std::size_t Count() const;
    std::vector<std::string> BufferedLines() const;

    // Buffered lines at which Add writes the buffer out; 0 or less: never.
    int FlushThreshold = 250;

private:
    int DayNumber(TDateTime now) const;
    std::string NameWithDay(int day) const;
    void SwitchDayIfNeeded();
    void AppendBufferToFile(const std::string& msgLine);

    std::vector<std::string> lines_;
    std::string fileName_;
    std::string currentLogFile_;
    mutable std::recursive_mutex lock_;
    bool deleteExisting_;
    bool rotateDaily_;
    bool dayOfMonth_;
    int currentDay_ = 0;
};

// Deletes a file even when it is write-protected; every failure is ignored.
void ForceDeleteFile(const std::string& path) noexcept;
