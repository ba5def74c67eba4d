/*
 * Keeps the process environment in order for tests. shareMediaRegistry points GStreamer's registry
 * variable at a file beside the test executable and remembers that path, so childEnvironment can
 * leave out exactly that one entry. ScopedEnvironment saves each key's earlier value the first
 * time set or unset touches it, and puts every saved value back on restore or destruction. TZ is
 * re-read after each change, so a new time zone takes effect at once.
 */
#include "tests/support/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

// The process's own variable array, as NULL-terminated "NAME=value" strings; childEnvironment
// walks it.
extern char** environ;

namespace vntest {

namespace {

constexpr const char* kRegistryVariable = "GST_REGISTRY_1_0";

// The registry the test programs share; empty until shareMediaRegistry names it.
std::string& sharedRegistry() {
    static std::string path;
    return path;
}

// The C library reads TZ once; a change takes effect when it is told to read it again.
void applied(const std::string& key) {
    if (key == "TZ") ::tzset();
}

}  // namespace

std::filesystem::path sourceRoot() { return VENNIC_TEST_SOURCE_ROOT; }

void shareMediaRegistry() {
    // If either registry variable is already set, it is left alone and nothing is recorded, so
    // childEnvironment then copies every entry.
    if (std::getenv(kRegistryVariable) || std::getenv("GST_REGISTRY")) return;
    std::error_code error;
    // /proc/self/exe links to the running executable, and its parent is the folder of the test
    // programs; if reading the link fails, nothing is set.
    const auto programs = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return;
    sharedRegistry() = (programs / "gstreamer-registry.bin").string();
    ::setenv(kRegistryVariable, sharedRegistry().c_str(), 1);
}

std::vector<std::string> childEnvironment() {
    // This is the exact "NAME=path" string that was set. Only an entry equal to it is dropped, so
    // if a test has since changed the variable to another value, the child keeps it. When nothing
    // was shared, the string is empty and every entry is copied.
    const std::string shared = sharedRegistry().empty() ? "" : std::string(kRegistryVariable) + "=" + sharedRegistry();
    std::vector<std::string> variables;
    // A null environ gives an empty list.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (shared.empty() || shared != *entry) variables.emplace_back(*entry);
    }
    return variables;
}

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
    // Clearing lets the object be used again: the next set records the values current at that
    // time.
    saved_.clear();
}

void ScopedEnvironment::remember(const std::string& key) {
    // Only the first touch of a key saves its value. For example, after set("A","1") and then
    // set("A","2"), restore gives A the value it had before the object first touched it, not "1".
    const bool known = std::any_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == key; });
    if (known) return;
    const char* old = std::getenv(key.c_str());
    // nullopt means the key was absent, so restore unsets it rather than setting it to an empty
    // string.
    saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace vntest
