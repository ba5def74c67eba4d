#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vntest {

// The source tree this test program was built from (its resources, examples and fixtures).
std::filesystem::path sourceRoot();

// GStreamer keeps its plugin registry in the cache folder of the home it starts in, and starts on a
// thread of its own that may still write it after a test's temporary home is gone, making the folder
// again. A test program calls this first: from then on GStreamer in the program keeps one registry
// beside the test programs, unless a test names another. Child processes a test starts are not told
// of it (see childEnvironment), so a launcher started by a test keeps its registry in its own home.
void shareMediaRegistry();
// The environment for a child process: the process's own without the shared registry.
std::vector<std::string> childEnvironment();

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
