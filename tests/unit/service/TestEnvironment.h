// Sets or clears one environment variable for a test and restores it after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class TEnvironment {
public:
    // Saves any current value before changing it; a nullopt value unsets the variable.
    TEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Restores the saved value, or unsets the variable when it had none.
    ~TEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Not copyable, so each saved value is restored exactly once.
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};
