/*
 * Makes random passwords, and replaces known secrets in text before the text is shown.
 */
#include "support/RandomSecret.h"

#include <random>

std::string RandomPassword(size_t length) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device; // /dev/urandom on Linux
    // sizeof counts the closing NUL, so the last index is sizeof alphabet - 2. The set leaves out
    // l, I, O, 0 and 1.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string password = "T"; // begins with a letter for every parser
    // A length of 0 or 1 still yields the single T.
    while (password.size() < length)
        password += alphabet[pick(device)];
    return password;
}

std::string Redacted(std::string text, std::initializer_list<std::string> secrets) {
    for (const std::string& secret : secrets) {
        // An empty secret is skipped, because find would match it at every position.
        if (secret.empty())
            continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    }
    return text;
}
