#include "tests/support/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace vntest {

namespace {

// The C library reads TZ once; a change takes effect when it is told to read it again.
void applied(const std::string& key) {
    if (key == "TZ") ::tzset();
}

}  // namespace

std::filesystem::path sourceRoot() { return VENNIC_TEST_SOURCE_ROOT; }

ScopedEnvironment::~ScopedEnvironment() { restore(); }

void ScopedEnvironment::set(const std::string& key, const std::string& value) {
    remember(key);
    ::setenv(key.c_str(), value.c_str(), 1);
    applied(key);
}

void ScopedEnvironment::unset(const std::string& key) {
    remember(key);
    ::unsetenv(key.c_str());
    applied(key);
}

void ScopedEnvironment::restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
        applied(it->first);
    }
    saved_.clear();
}

void ScopedEnvironment::remember(const std::string& key) {
    const bool known = std::any_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == key; });
    if (known) return;
    const char* old = std::getenv(key.c_str());
    saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace vntest
