/*
 * These tests cover a buffered message log that writes timestamped CRLF lines to a file named
 * after a base name. With day numbering on, the name carries the weekday, Sunday as 1, or the day
 * of the month. The constructor takes the name, whether to delete old output, whether to number by
 * day, and whether that number is the day of the month. The clock is replaced through SetClock by
 * a lambda reading the fixture's atomic time, so each test sets the time that stamps lines and
 * picks the day file. Lines, starting with "Start Log", are buffered until a message, the flush
 * threshold, or destruction writes them; destruction also adds "End Log".
 */
#include "log/MessLog.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Builds a date-time from its parts; an invalid part fails the test and leaves that part zero.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time));
    return date + time;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MessLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so the buffer itself becomes the directory path.
        char pattern[] = "/tmp/messlog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // 4 March 2025 is a Tuesday, weekday 3 with Sunday as 1, which gives the ostrevin3.log
        // names used below.
        SetTime(At(2025, 3, 4, 14, 2, 11, 406)); // a Tuesday
        // now_ is atomic because the two-thread test reads the clock from both threads while the
        // main thread may set it.
        SetClock([this] { return now_.load(); });
    }
    void TearDown() override {
        // Clears the clock so that later code never calls a lambda holding a destroyed fixture.
        SetClock({});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void SetTime(TDateTime value) { now_ = value; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::atomic<TDateTime> now_{0};
};

TEST_F(MessLogTest, TimeStampHasFixedWidthFields) {
    struct Case {
        TDateTime value;
        const char* text;
    };
    // Every field has a fixed width, and the year is cut to two digits, so 2100 prints as 00.
    const Case cases[] = {
        {At(2025, 3, 4, 14, 2, 11, 406), "14:02:11.406 04/03/25"},
        {At(2009, 1, 2, 0, 0, 0, 0), "00:00:00.000 02/01/09"},
        {At(2025, 12, 31, 23, 59, 59, 999), "23:59:59.999 31/12/25"},
        {At(2100, 7, 9, 5, 6, 7, 8), "05:06:07.008 09/07/00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMessLog::FormatTimeStamp(c.value), c.text);
}

TEST_F(MessLogTest, WritesStartMessagesAndEndIntoTheWeekdayFile) {
    {
        // The Start Log line carries the construction time and End Log the destruction time. The
        // bare base name is never created; only the day file is.
        TMessLog log(Path("ostrevin.log"), false, true, false);
        SetTime(At(2025, 3, 4, 14, 2, 37, 15));
        log.WriteMessage("Picked up /drop/cards.csv");
        SetTime(At(2025, 3, 4, 17, 45, 2, 390));
    }
    EXPECT_FALSE(fs::exists(Path("ostrevin.log")));
    EXPECT_EQ(ReadBytes(Path("ostrevin3.log")),
              "14:02:11.406 04/03/25 - Start Log\r\n"
              "14:02:37.015 04/03/25 - Picked up /drop/cards.csv\r\n"
              "17:45:02.390 04/03/25 - End Log\r\n");
}

TEST_F(MessLogTest, DayNumberGoesBeforeTheExtension) {
    struct Case {
        std::string name;
        TDateTime when;
        bool dayOfMonth;
        std::string expected;
    };
    // The day number goes before the last extension only. A dot in a directory name, as in sub.d,
    // is not taken for an extension.
    const Case cases[] = {
        {"ostrevin.log", At(2025, 3, 4, 9, 0, 0, 0), false, "ostrevin3.log"},
        {"ostrevin.log", At(2025, 3, 2, 9, 0, 0, 0), false, "ostrevin1.log"}, // Sunday
        {"ostrevin.log", At(2025, 3, 8, 9, 0, 0, 0), false, "ostrevin7.log"}, // Saturday
        {"ostrevin.log", At(2025, 3, 31, 9, 0, 0, 0), true, "ostrevin31.log"},
        {"ostrevin.log", At(2025, 3, 4, 9, 0, 0, 0), true, "ostrevin4.log"},
        {"a.b.log", At(2025, 3, 4, 9, 0, 0, 0), false, "a.b3.log"},
        {"noext", At(2025, 3, 4, 9, 0, 0, 0), false, "noext3"},
        {"sub.d/noext", At(2025, 3, 4, 9, 0, 0, 0), false, "sub.d/noext3"},
    };
    fs::create_directory(Path("sub.d"));
    for (const Case& c : cases) {
        SetTime(c.when);
        TMessLog log(Path(c.name), false, true, c.dayOfMonth);
        EXPECT_EQ(log.CurrentLogFile(), Path(c.expected)) << c.name;
        EXPECT_EQ(log.FileName(), Path(c.name));
    }
}

TEST_F(MessLogTest, BufferedLinesFollowTheFileChangeAtMidnight) {
    TMessLog log(Path("ostrevin.log"), false, true, false);
    log.WriteMessage("tuesday");
    // The day file is chosen when the buffer is written, not when a line is added. "late", added
    // on Tuesday, therefore lands in Wednesday's ostrevin4.log together with the message that
    // flushed it.
    SetTime(At(2025, 3, 4, 23, 59, 59, 500));
    log.Add("late");
    SetTime(At(2025, 3, 5, 0, 0, 1, 0));
    log.WriteMessage("wednesday");
    // CurrentDay is the weekday of the file last written: 4 for Wednesday.
    EXPECT_EQ(log.CurrentDay(), 4);
    EXPECT_EQ(ReadBytes(Path("ostrevin3.log")), "14:02:11.406 04/03/25 - Start Log\r\n"
                                                "14:02:11.406 04/03/25 - tuesday\r\n");
    EXPECT_EQ(ReadBytes(Path("ostrevin4.log")), "23:59:59.500 04/03/25 - late\r\n"
                                                "00:00:01.000 05/03/25 - wednesday\r\n");
}

TEST_F(MessLogTest, RotatingLogDeletesLastWeeksFileOnlyWhenTheDayChanges) {
    WriteBytes(Path("ostrevin3.log"), "old tuesday\r\n");
    WriteBytes(Path("ostrevin4.log"), "old wednesday\r\n");
    TMessLog log(Path("ostrevin.log"), true, true, false);
    // Construction does not delete today's file even with deletion on, so the Tuesday content is
    // appended to.
    EXPECT_EQ(ReadBytes(Path("ostrevin3.log")), "old tuesday\r\n");
    log.WriteMessage("tuesday");
    EXPECT_EQ(ReadBytes(Path("ostrevin3.log")), "old tuesday\r\n"
                                                "14:02:11.406 04/03/25 - Start Log\r\n"
                                                "14:02:11.406 04/03/25 - tuesday\r\n");
    SetTime(At(2025, 3, 5, 8, 0, 0, 0));
    log.WriteMessage("wednesday");
    // On the change to Wednesday, last week's ostrevin4.log is deleted before the new lines are
    // written.
    EXPECT_EQ(ReadBytes(Path("ostrevin4.log")), "08:00:00.000 05/03/25 - wednesday\r\n");
}

TEST_F(MessLogTest, FixedNameLogDeletesReadOnlyFileAtConstruction) {
    const std::string path = Path("fixed.log");
    WriteBytes(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TMessLog log(path, true, false, false);
    EXPECT_FALSE(fs::exists(path));
    // A log without day numbering reports day 0.
    EXPECT_EQ(log.CurrentDay(), 0);
    log.WriteMessage("new");
    EXPECT_EQ(ReadBytes(path), "14:02:11.406 04/03/25 - Start Log\r\n"
                               "14:02:11.406 04/03/25 - new\r\n");
}

TEST_F(MessLogTest, WithoutDeleteExistingTheLogAppends) {
    const std::string path = Path("fixed.log");
    WriteBytes(path, "old\r\n");
    TMessLog log(path, false, false, false);
    log.WriteMessage("new");
    EXPECT_EQ(ReadBytes(path), "old\r\n"
                               "14:02:11.406 04/03/25 - Start Log\r\n"
                               "14:02:11.406 04/03/25 - new\r\n");
}

TEST_F(MessLogTest, TheTwoHundredFiftiethLineWritesTheBuffer) {
    const std::string path = Path("fixed.log");
    // Add returns the zero-based index of the new line in the buffer. With Start Log at index 0,
    // the 248 adds return 1 to 248, and the 250th line writes the buffer and returns -1.
    TMessLog log(path, false, false, false); // "Start Log" is line 1
    for (int i = 1; i < 249; ++i)
        ASSERT_EQ(log.Add("line " + std::to_string(i)), i);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(log.Count(), 249u);
    EXPECT_EQ(log.Add("line 249"), -1);
    EXPECT_EQ(log.Count(), 0u);
    const std::string bytes = ReadBytes(path);
    std::size_t lines = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 250u);
    EXPECT_NE(bytes.find(" - line 249\r\n"), std::string::npos);
    // After the write the buffer is empty, so the next line goes in at index 0.
    EXPECT_EQ(log.Add("next"), 0);
}

TEST_F(MessLogTest, ThresholdZeroNeverWrites) {
    const std::string path = Path("fixed.log");
    TMessLog log(path, false, false, false);
    // A threshold of 0 turns off writing by count; only messages or destruction write.
    log.FlushThreshold = 0;
    for (int i = 1; i <= 300; ++i)
        ASSERT_EQ(log.Add("x"), i);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(MessLogTest, MessageWithLineBreakKeepsItsBytes) {
    const std::string path = Path("fixed.log");
    TMessLog log(path, false, false, false);
    // A line break inside a message is written unchanged, so one message may span two lines of the
    // file.
    log.WriteMessage("first\r\nsecond");
    EXPECT_EQ(ReadBytes(path), "14:02:11.406 04/03/25 - Start Log\r\n"
                               "14:02:11.406 04/03/25 - first\r\nsecond\r\n");
}

TEST_F(MessLogTest, EmptyMessageWithEmptyBufferTouchesNothing) {
    TMessLog log(Path("ostrevin.log"), false, true, false);
    log.WriteMessage("");
    const std::string path = Path("ostrevin3.log");
    EXPECT_EQ(ReadBytes(path), "14:02:11.406 04/03/25 - Start Log\r\n");
    ASSERT_TRUE(fs::remove(path));
    SetTime(At(2025, 3, 5, 8, 0, 0, 0));
    // An empty message with an empty buffer returns before the day is checked: no file is created
    // and CurrentDay stays 3.
    log.WriteMessage("");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(Path("ostrevin4.log")));
    EXPECT_EQ(log.CurrentDay(), 3); // the day was not looked at
}

TEST_F(MessLogTest, CreateFailureKeepsTheBufferAndLosesTheMessage) {
    const std::string path = Path("later/fixed.log");
    TMessLog log(path, false, false, false);
    log.Add("buffered");
    try {
        // The missing directory makes creation fail, which throws. The buffered lines stay for a
        // later write, but the message that triggered the write is not added.
        log.WriteMessage("lost");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_EQ(log.Count(), 2u);
    ASSERT_TRUE(fs::create_directory(Path("later")));
    // Once the directory exists, an empty message is enough to write the kept buffer.
    log.WriteMessage("");
    EXPECT_EQ(ReadBytes(path), "14:02:11.406 04/03/25 - Start Log\r\n"
                               "14:02:11.406 04/03/25 - buffered\r\n");
}

TEST_F(MessLogTest, OpenFailureOfAnExistingPathPropagatesFromAdd) {
    const std::string path = Path("taken.log");
    // An existing path that cannot be opened gives "Cannot open file", unlike the "Cannot create
    // file" of an absent path. The error is thrown from Add once the threshold of 2 is reached,
    // and both lines stay buffered.
    ASSERT_TRUE(fs::create_directory(path)); // exists, but cannot be opened for writing
    TMessLog log(path, false, false, false);
    log.FlushThreshold = 2;
    try {
        log.Add("second");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    EXPECT_EQ(log.Count(), 2u);
}

TEST_F(MessLogTest, DestructorSwallowsAWriteFailure) {
    std::string path = Path("missing/fixed.log");
    // The destructor's final write fails because the directory is missing, and the failure is not
    // thrown.
    EXPECT_NO_THROW({ TMessLog log(path, false, false, false); });
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(MessLogTest, EmptyNameMeansMessagesLogInTheCurrentDirectory) {
    const fs::path saved = fs::current_path();
    fs::current_path(dir_);
    {
        // An empty name means Messages.log in the current directory. Relative names become
        // absolute and lexically normalised, so sub need not exist.
        TMessLog log("", false, false, false);
        EXPECT_EQ(log.FileName(), Path("Messages.log"));
        TMessLog relative("sub/../rel.log", false, false, false);
        EXPECT_EQ(relative.FileName(), Path("rel.log"));
    }
    fs::current_path(saved);
    EXPECT_EQ(ReadBytes(Path("Messages.log")), "14:02:11.406 04/03/25 - Start Log\r\n"
                                               "14:02:11.406 04/03/25 - End Log\r\n");
}

TEST_F(MessLogTest, NewFileIsCreatedOwnerAndGroupReadable) {
    // Under umask 022 the new file ends up with mode 0640.
    const mode_t saved = ::umask(022);
    {
        TMessLog log(Path("fixed.log"), false, false, false);
        log.WriteMessage("x");
    }
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(Path("fixed.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(MessLogTest, WriteLinePadsOrCutsToWidth) {
    struct Case {
        std::string text;
        int width;
        std::string bytes;
    };
    // A positive width pads with spaces or cuts to that width, and 0 writes the text as it is;
    // CRLF is always appended. An invalid descriptor makes the call return false.
    const Case cases[] = {
        {"abc", 0, "abc\r\n"},
        {"abc", 5, "abc  \r\n"},
        {"abcdef", 2, "ab\r\n"},
        {"", 0, "\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = Path("line.txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(TMessLog::WriteLine(fd, c.text, c.width));
        ::close(fd);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    EXPECT_FALSE(TMessLog::WriteLine(-1, "abc", 0));
}

TEST_F(MessLogTest, ForceDeleteFileIgnoresFailures) {
    const std::string path = Path("ro.txt");
    WriteBytes(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    // Succeeds even on a read-only file and is silent on a missing path. A directory is left in
    // place.
    ForceDeleteFile(path);
    EXPECT_FALSE(fs::exists(path));
    ForceDeleteFile(Path("never-there"));
    ASSERT_TRUE(fs::create_directory(Path("a-dir")));
    ForceDeleteFile(Path("a-dir"));
    EXPECT_TRUE(fs::is_directory(Path("a-dir")));
}

TEST_F(MessLogTest, TwoThreadsWriteWholeLinesInOrder) {
    const int perThread = 400;
    const std::string path = Path("fixed.log");
    {
        TMessLog log(path, false, false, false);
        // Every third line is only buffered and the rest are written at once, so buffered and
        // direct writes from both threads interleave.
        auto writer = [&log](char tag) {
            for (int i = 0; i < perThread; ++i) {
                const std::string text = std::string(1, tag) + "-" + std::to_string(i);
                if (i % 3 == 0)
                    log.Add(text);
                else
                    log.WriteMessage(text);
            }
        };
        std::thread a(writer, 'A');
        std::thread b(writer, 'B');
        a.join();
        b.join();
    }
    std::istringstream in(ReadBytes(path));
    const std::regex shape(
        R"(\d\d:\d\d:\d\d\.\d{3} \d\d/\d\d/\d\d - (Start Log|End Log|[AB]-\d+)\r)");
    int next[2] = {0, 0};
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        const auto dash = line.find(" - ") + 3;
        // Start Log and End Log have no dash after their first letter and are skipped. Tagged
        // lines must count up from 0 for each thread.
        if (line[dash + 1] != '-')
            continue;
        const int who = line[dash] - 'A';
        EXPECT_EQ(std::stoi(line.substr(dash + 2)), next[who]++);
    }
    // Every line from both threads appears once, plus Start Log and End Log.
    EXPECT_EQ(count, 2 * perThread + 2);
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

} // namespace
