#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// The user's settings. A lookup answers from the persistent domain (what the user has set, stored in a
// property-list file) and falls back to the registration domain (defaults registered at start, never
// stored). Values keep their kind: a bool is not an integer and reads back as a bool.
//
// Every change is handed at once to the process's file writer (writeFileAtomicallyInBackground), so
// the caller never waits for the disk: the file is replaced atomically, changes land in the order they
// were made, and what is still waiting at exit is written before the process ends. A failed write
// keeps the value in memory and is reported by the next synchronize(). Anything in the process that
// reads the file back calls waitForBackgroundWrites() first; a new UserDefaults does so before it
// reads, so it sees every change made before it. A missing, unreadable or malformed file reads as an
// empty domain; a malformed file is kept aside as "<name>.broken" (".broken.1" ... when that is
// taken) before it is overwritten, so no settings are lost without a trace.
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

    // Waits for the changes still on their way, then writes the persistent domain now. False when the
    // file cannot be written now or a change since the last synchronize() could not be written; the
    // values stay in memory either way.
    bool synchronize();

    PropertyList::Dictionary persistentDomain() const;
    const std::string& filePath() const { return filePath_; }

private:
    void load();
    void writeInBackgroundLocked();

    mutable std::mutex mutex_;
    std::string filePath_;
    PropertyList::Dictionary registered_;
    PropertyList::Dictionary persistent_;
    // Raised by the writer's thread, which may outlive this object, when a change could not be
    // written; lowered by synchronize().
    std::shared_ptr<std::atomic<bool>> backgroundWriteFailed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace platform
