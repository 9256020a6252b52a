/*
 * Tests the password encoding in genkey.h and the command that prints the stored form of a line
 * read from input. Encoding moves each character forward along DecodeAlphabet by its one-based
 * position, wrapping at 90 entries; decoding moves it back. The encoder refuses text outside the
 * alphabet, but the decoder still turns such text into alphabet characters.
 */
#include "config/genkey.h"
#include "config/EncodePasswordCommand.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// The 94 printable characters from '!' to '~', less the four excluded ones checked below, leave
// exactly 90.
const std::size_t N = 90;

TEST(Genkey, AlphabetHoldsNinetyDistinctPrintableCharactersInScrambledOrder) {
    ASSERT_EQ(DecodeAlphabet.size(), N);
    const std::set<char> distinct(DecodeAlphabet.begin(), DecodeAlphabet.end());
    EXPECT_EQ(distinct.size(), N);
    for (char c : DecodeAlphabet)
        EXPECT_TRUE(c > ' ' && c < 0x7f) << int(c);
    EXPECT_FALSE(std::is_sorted(DecodeAlphabet.begin(), DecodeAlphabet.end()));
    for (char c : {' ', '"', ';', '{', '}'})
        EXPECT_EQ(DecodeAlphabet.find(c), std::string_view::npos) << c;
}

// Three copies of a[0] become a[1], a[2], a[3]: the first character moves one place, the second
// two, the third three.
TEST(Genkey, EachCharacterStepsByItsPosition) {
    const std::string_view a = DecodeAlphabet;
    std::string stored;
    ASSERT_TRUE(EncodePassword(std::string(3, a[0]), stored));
    EXPECT_EQ(stored, std::string({a[1], a[2], a[3]}));
    ASSERT_TRUE(EncodePassword(std::string(1, a[N - 1]), stored)); // wraps to the start
    EXPECT_EQ(stored, std::string(1, a[0]));
    EXPECT_EQ(DecodePassword(std::string(1, a[0])), std::string(1, a[N - 1]));
    EXPECT_EQ(DecodePassword(std::string({a[5], a[5]})), std::string({a[4], a[3]}));
}

TEST(Genkey, RoundTrips) {
    std::string longText;
    for (int i = 0; i < 500; ++i)
        longText += DecodeAlphabet[(i * 7) % N];
    const std::string texts[] = {
        "",
        "a",
        "secret",
        "P@ssw0rd!",
        "\\back\\slash",
        std::string(DecodeAlphabet),
        longText,
        std::string(200, 'z'),
    };
    for (const std::string& clear : texts) {
        std::string stored;
        ASSERT_TRUE(EncodePassword(clear, stored));
        EXPECT_EQ(stored.size(), clear.size());
        EXPECT_EQ(DecodePassword(stored), clear);
        if (!clear.empty()) {
            EXPECT_NE(stored, clear);
        }
    }
}

// By the expected values, a stranger at zero-based position p decodes to a[N - 2 - p] modulo N. So
// ' ' at p 0 gives a[N - 2], ';' at p 1 gives a[N - 3], and the last of N braces, at p = N - 1,
// wraps round to a[N - 1].
TEST(Genkey, DecodeKeepsLengthAndMapsStrangersToPositionZero) {
    EXPECT_EQ(DecodePassword(""), "");
    const std::string_view a = DecodeAlphabet;
    // A character outside the alphabet at position i gives the one at n - i.
    EXPECT_EQ(DecodePassword(" "), std::string(1, a[N - 2]));
    EXPECT_EQ(DecodePassword(std::string({a[0], ';'})), std::string({a[N - 1], a[N - 3]}));
    EXPECT_EQ(DecodePassword(std::string(N, '{')).back(), a[N - 1]); // i = n wraps to n
    const std::string odd("\x00\xff\n\"}", 5);
    const std::string clear = DecodePassword(odd);
    EXPECT_EQ(clear.size(), odd.size());
    for (char c : clear)
        EXPECT_NE(a.find(c), std::string_view::npos);
}

// A refused string leaves the output as it was, so the return value is what marks the failure.
TEST(Genkey, EncodeRefusesCharactersOutsideTheAlphabet) {
    for (const std::string clear : {"has space", "semi;colon", "caf\xc3\xa9", "line\n", "{x}"}) {
        std::string stored = "untouched";
        EXPECT_FALSE(EncodePassword(clear, stored));
        EXPECT_EQ(stored, "untouched");
    }
}

// Only the first line is used, with its CRLF or LF ending dropped. The output is the stored form
// plus one newline, so empty input prints just a newline.
TEST(Genkey, CommandPrintsTheStoredFormOfOneLine) {
    struct Case {
        std::string input;
        std::string clear;
    };
    const Case cases[] = {
        {"secret\r\n", "secret"},
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"first\nsecond\n", "first"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out, err;
        EXPECT_EQ(RunEncodePasswordCommand(in, out, err), 0);
        std::string expected;
        ASSERT_TRUE(EncodePassword(c.clear, expected));
        EXPECT_EQ(out.str(), expected + "\n");
        EXPECT_EQ(err.str(), "");
    }
}

// A refused line gives exit status 1, nothing on out, and an error message that does not contain
// the clear text.
TEST(Genkey, CommandRefusesWithoutEchoingThePassword) {
    std::istringstream in("bad pass;word\n");
    std::ostringstream out, err;
    EXPECT_EQ(RunEncodePasswordCommand(in, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(err.str().empty());
    EXPECT_EQ(err.str().find("pass;word"), std::string::npos);
}

} // namespace
