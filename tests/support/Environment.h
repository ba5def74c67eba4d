#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vntest {

// The source tree this test program was built from (its resources, examples and fixtures).
std::filesystem::path sourceRoot();

// Sets and unsets environment variables for the life of the object. Every variable it touched gets
// its earlier value back, or is unset again, when the object goes away, so a fixture that holds one
// leaves the process as it found it. A change of TZ takes effect at once.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& key, const std::string& value);
    void unset(const std::string& key);
    // Puts every touched variable back now; the object can be used again afterwards.
    void restore();

private:
    void remember(const std::string& key);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vntest
