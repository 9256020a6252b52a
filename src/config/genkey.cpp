/*
 * Encodes and decodes stored passwords through 1-based positions in the alphabet: EncodePassword
 * adds i+1 to the position of the character at index i, DecodePassword subtracts it, and AtWrapped
 * folds the result back into the alphabet.
 */
#include "config/genkey.h"

const std::string_view DecodeAlphabet =
    "69+=~Iht@YsWD)J`3q2a.Xi#4VQlH/n^>%do7[_Pje<5Nrp|vZ]O?f$1FxKzwu-"
    ":BC!\\y0AmEgcTbR*'L&8SG(UMk,";

namespace {

// Position from 1 of c in the alphabet, 0 when it is not there.
long PositionOf(char c) {
    const auto at = DecodeAlphabet.find(c);
    return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

// The character at position `position` counted from 1, wrapped into 1..n.
char AtWrapped(long position) {
    const long n = static_cast<long>(DecodeAlphabet.size());
    // The second modulo is needed because % keeps the sign: position n+2 gives index 1, and
    // position 0 gives index n-1, the last character.
    const long wrapped = ((position - 1) % n + n) % n;
    return DecodeAlphabet[static_cast<std::size_t>(wrapped)];
}

} // namespace

std::string DecodePassword(std::string_view stored) {
    std::string clear;
    clear.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        clear += AtWrapped(PositionOf(stored[i]) - static_cast<long>(i + 1));
    return clear;
}

bool EncodePassword(std::string_view clear, std::string& stored) {
    std::string result;
    result.reserve(clear.size());
    for (std::size_t i = 0; i < clear.size(); ++i) {
        const long position = PositionOf(clear[i]);
        if (position == 0)
            return false;
        result += AtWrapped(position + static_cast<long>(i + 1));
    }
    stored = std::move(result);
    return true;
}
