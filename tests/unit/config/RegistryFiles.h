// Helpers for tests that keep a registry store in a temporary directory and
// point OSTREVIN_REGISTRY at it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// Header of a version 5 .reg file with its blank line. Tests put it in front of any store meant to
// be recognised.
inline const char* const Header5 = "Windows Registry Editor Version 5.00\r\n\r\n";

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates any existing file. The temporary stream flushes and closes at the end of the
// statement.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ASCII or UTF-8 (two-byte sequences only) text as UTF-16LE bytes.
inline std::string Utf16(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned code = static_cast<unsigned char>(text[i]);
        // A lead byte 110xxxxx is joined with the next byte's low six bits: C3 A9 gives 0xE9,
        // written as E9 00.
        if ((code & 0xE0) == 0xC0 && i + 1 < text.size())
            code = (code & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

// Bytes as regedit's hex list: "61,00,62,00".
inline std::string HexList(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // Commas go only between bytes, so empty input gives empty text and bytes 0x61 0x62 give
        // 61,62.
        if (!out.empty())
            out += ',';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class RegistryFiles : public ::testing::Test {
protected:
    // Each test gets a fresh directory. store_ is only a path; the file does not exist until a
    // test writes it.
    void SetUp() override {
        char pattern[] = "/tmp/registry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        store_ = dir_ + "/registry.reg";
        ::setenv("OSTREVIN_REGISTRY", store_.c_str(), 1);
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        ::unsetenv("OSTREVIN_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void WriteStore(const std::string& bytes) const { WriteFileBytes(store_, bytes); }
    std::string ReadStore() const { return ReadFileBytes(store_); }
    // Counts directory entries so a test can check that writing the store left no extra files.
    int FilesInDir() const {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_))
            ++n;
        return n;
    }

    std::string dir_;
    std::string store_;
};
