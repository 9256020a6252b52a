/*
 * Helpers for the daemon tests: they build the text of the registry store, find the daemon's log
 * files, and parse a log into stamped lines, reporting each line that is malformed as a test
 * failure.
 */
#include "Daemon.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

// Each backslash or double quote in a value gets a backslash in front of it; names are written
// unchanged, and every line ends in CR LF.
std::string RegistryStoreText(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n";
    for (const auto& [name, value] : values) {
        std::string escaped;
        for (char c : value) {
            if (c == '\\' || c == '"')
                escaped += '\\';
            escaped += c;
        }
        text += "\"" + name + "\"=\"" + escaped + "\"\r\n";
    }
    return text;
}

std::vector<std::string> LogFiles(const std::string& dir) {
    // Only ostrevin1.log to ostrevin7.log match; a plain ostrevin.log is left out.
    static const std::regex name("ostrevin[1-7]\\.log");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (std::regex_match(entry.path().filename().string(), name))
            files.push_back(entry.path().string());
    return files;
}

std::vector<TLogLine> ReadLogLines(const std::string& path) {
    static const std::regex line("(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\d\\d/\\d\\d/\\d\\d) - (.*)");
    const std::string bytes = ReadFile(path);
    std::vector<TLogLine> lines;
    std::size_t start = 0;
    // A last line without CR LF adds a failure and stops the read, and the lines before it are
    // still returned.
    while (start < bytes.size()) {
        const auto end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << bytes.substr(start);
            break;
        }
        const std::string text = bytes.substr(start, end - start);
        std::smatch match;
        // The whole line must match the stamp, " - " and the text, and a CR or LF inside the text
        // also counts as a failure.
        if (std::regex_match(text, match, line) && text.find('\r') == std::string::npos &&
            text.find('\n') == std::string::npos)
            lines.push_back({match[1], match[2]});
        else
            ADD_FAILURE() << "malformed log line: " << text;
        // Steps past the two bytes of CR LF.
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> Texts(const std::vector<TLogLine>& lines) {
    std::vector<std::string> texts;
    for (const auto& l : lines)
        texts.push_back(l.Text);
    return texts;
}
