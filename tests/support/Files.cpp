/*
 * Writes, reads and tails text files in binary mode. A failed write or read throws
 * std::runtime_error, while the tail reader returns an empty text for a file it cannot open.
 */
#include "support/Files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

void WriteTextFile(const std::string& path, const std::string& text, mode_t mode) {
    {
        // The stream closes at the end of this block, before chmod, so the mode is applied to a
        // complete file; chmod ignores the umask.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("cannot write " + path);
    }
    chmod(path.c_str(), mode);
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TailOfFile(const std::string& path, size_t lines) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> kept;
    std::string line;
    while (std::getline(in, line)) {
        kept.push_back(line);
        if (kept.size() > lines)
            kept.erase(kept.begin());
    }
    std::string text;
    for (const std::string& each : kept)
        text += each + "\n";
    return text;
}
