#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// The user's settings. A lookup answers from the persistent domain (what the user has set, stored in a
// property-list file) and falls back to the registration domain (defaults registered at start, never
// stored). Values keep their kind: a bool is not an integer and reads back as a bool.
//
// Every change is written to the file at once, atomically; a failed write keeps the value in memory
// and is reported by synchronize(). A missing, unreadable or malformed file reads as an empty domain;
// a malformed file is kept aside as "<name>.broken" (".broken.1" ... when that is taken) before it is
// overwritten, so no settings are lost without a trace.
class UserDefaults {
public:
    // $XDG_CONFIG_HOME/<folder>/<bundle identifier>.plist (default ~/.config), by the program's
    // identity (ProgramIdentity.h).
    static std::string standardFilePath();
    // Created on first use from standardFilePath().
    static UserDefaults& standard();
    // Reads the standard file again, as a fresh process would; for tests that change $XDG_CONFIG_HOME.
    static void resetStandardForTesting();

    explicit UserDefaults(std::string filePath);

    void registerDefaults(const PropertyList::Dictionary& defaults);

    // The stored value, else the registered one, else nothing.
    std::optional<PropertyList> objectForKey(const std::string& key) const;

    // Conversions as a settings reader expects: a bool, or a number read as non-zero, or the text
    // "YES"/"true"/"1" (any case) is true; anything else or absent is false.
    bool boolForKey(const std::string& key) const;
    // A bool, integer or real (truncated) or decimal text; 0 otherwise.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // Only a string value; numbers and other kinds give nothing.
    std::optional<std::string> stringForKey(const std::string& key) const;

    void set(const std::string& key, PropertyList value);
    void removeObjectForKey(const std::string& key);

    // Writes the persistent domain now; false when the file cannot be written.
    bool synchronize();

    PropertyList::Dictionary persistentDomain() const;
    const std::string& filePath() const { return filePath_; }

private:
    void load();
    bool writeLocked();

    mutable std::mutex mutex_;
    std::string filePath_;
    PropertyList::Dictionary registered_;
    PropertyList::Dictionary persistent_;
    bool lastWriteFailed_ = false;
};

}  // namespace platform
