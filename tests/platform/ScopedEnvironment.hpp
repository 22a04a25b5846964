/*
 * Saves one environment variable's value, sets or removes it, and restores the saved state on
 * destruction; copying is deleted so the restore runs once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quellwave::testing {

// Sets (or, with nullopt, removes) one environment variable and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            // Copied now, since the setenv in apply may invalidate getenv's pointer.
            previous_ = old;
        }
        apply(value);
    }
    // An absent variable leaves previous_ empty, so it is unset again.
    ~ScopedEnvironment() { apply(previous_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace quellwave::testing
