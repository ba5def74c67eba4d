/*
 * Holds the process's current identity in one mutex-guarded static. It is built on first read from
 * the executable's file name unless setCurrent() stored another. fromInfoDictionary() takes each
 * missing or empty bundle value from a fallback. folderNameFor() turns a name into a lowercase,
 * dash-separated folder name.
 */
#include "platform/foundation/ProgramIdentity.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace platform {

namespace {

// Stands in for a name that leaves no letter or digit to make a folder name of.
constexpr const char* kUnnamedFolder = "program";

std::mutex& identityMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<ProgramIdentity>& storedIdentity() {
    static std::optional<ProgramIdentity> identity;
    return identity;
}

std::string executableName() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(kUnnamedFolder) : path.filename().string();
}

std::string nonEmpty(const std::optional<std::string>& value, const std::string& fallback) {
    return value && !value->empty() ? *value : fallback;
}

std::optional<std::string> firstURLScheme(const PropertyList& info) {
    const PropertyList* types = info.find("CFBundleURLTypes");
    if (!types || !types->isArray()) return std::nullopt;
    // The first non-empty scheme of the first entry holding a scheme array wins; entries without
    // such an array are skipped.
    for (const PropertyList& type : *types->arrayValue()) {
        const PropertyList* schemes = type.find("CFBundleURLSchemes");
        if (!schemes || !schemes->isArray()) continue;
        for (const PropertyList& scheme : *schemes->arrayValue()) {
            if (const std::string* text = scheme.stringValue(); text && !text->empty()) return *text;
        }
    }
    return std::nullopt;
}

}  // namespace

ProgramIdentity ProgramIdentity::fromInfoDictionary(const PropertyList& info, const ProgramIdentity& fallback) {
    ProgramIdentity identity;
    identity.name = nonEmpty(info.stringForKey("CFBundleName"), fallback.name);
    // The display name falls back to the name just resolved, not to the fallback's display name.
    identity.displayName = nonEmpty(info.stringForKey("CFBundleDisplayName"), identity.name);
    identity.bundleIdentifier = nonEmpty(info.stringForKey("CFBundleIdentifier"), fallback.bundleIdentifier);
    identity.urlScheme = nonEmpty(firstURLScheme(info), fallback.urlScheme);
    // The dictionary decides the folder name whenever it has either name key, even an empty one.
    // The folder name is then made from whatever display name was resolved.
    identity.folderName = info.stringForKey("CFBundleDisplayName") || info.stringForKey("CFBundleName")
                              ? folderNameFor(identity.displayName)
                              : fallback.folderName;
    return identity;
}

ProgramIdentity ProgramIdentity::named(const std::string& executableName) {
    ProgramIdentity identity;
    identity.name = executableName;
    identity.displayName = executableName;
    identity.bundleIdentifier = executableName;
    identity.folderName = folderNameFor(executableName);
    return identity;
}

ProgramIdentity ProgramIdentity::current() {
    std::lock_guard<std::mutex> lock(identityMutex());
    auto& identity = storedIdentity();
    // Returned by copy, so a later setCurrent() does not change an identity already handed out.
    // resetCurrent() makes the next call rebuild the identity from the executable.
    if (!identity) identity = named(executableName());
    return *identity;
}

void ProgramIdentity::setCurrent(ProgramIdentity identity) {
    std::lock_guard<std::mutex> lock(identityMutex());
    storedIdentity() = std::move(identity);
}

void ProgramIdentity::resetCurrent() {
    std::lock_guard<std::mutex> lock(identityMutex());
    storedIdentity().reset();
}

std::string ProgramIdentity::defaultsFileName() const { return bundleIdentifier + ".plist"; }

// Made from name, not from the folderName field, so the two can differ after fromInfoDictionary().
std::string ProgramIdentity::autostartFileName() const { return folderNameFor(name) + ".desktop"; }

std::string ProgramIdentity::folderNameFor(const std::string& name) {
    std::string folder;
    bool separate = false;  // a word ended: the next letter or digit starts a new one
    bool afterLowerOrDigit = false;
    for (const char ch : name) {
        const bool upper = ch >= 'A' && ch <= 'Z';
        const bool lowerOrDigit = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        // Bytes beyond ASCII (letters of other scripts) stay as they are; any other ASCII byte
        // separates words.
        if (!upper && !lowerOrDigit && static_cast<unsigned char>(ch) < 0x80) {
            separate = !folder.empty();
            afterLowerOrDigit = false;
            continue;
        }
        // E.g. "MyApp 2": 'A' follows 'y', and the space sets separate, giving "my-app-2".
        // "HTTPServer" has no lowercase letter before its capitals and gives "httpserver".
        // Separators at either end add no dash.
        if ((separate || (upper && afterLowerOrDigit)) && !folder.empty()) folder += '-';
        folder += upper ? static_cast<char>(ch - 'A' + 'a') : ch;
        separate = false;
        // A byte above 0x7F counts as not upper, so a capital right after it starts a new word.
        afterLowerOrDigit = !upper;
    }
    return folder.empty() ? std::string(kUnnamedFolder) : folder;
}

}  // namespace platform
