#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/UserFolders.h"

namespace platform {

namespace {

std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::string UserDefaults::standardFilePath() {
    const ProgramIdentity identity = ProgramIdentity::current();
    return configHomeFolder() + "/" + identity.folderName + "/" + identity.defaultsFileName();
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard<std::mutex> lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) {
        instance = std::make_unique<UserDefaults>(standardFilePath());
    }
    return *instance;
}

void UserDefaults::resetStandardForTesting() {
    std::lock_guard<std::mutex> lock(standardMutex());
    standardInstance() = std::make_unique<UserDefaults>(standardFilePath());
}

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {
    load();
}

void UserDefaults::load() {
    // Changes made by another object of the process may still be on their way to this file.
    waitForBackgroundWrites();
    // A write cut short by a kill can leave its temporary file beside the settings; only this
    // process writes them, and not before they are read.
    removeStaleTemporaryFiles(filePath_);
    FileReadStatus status = FileReadStatus::ok;
    const auto bytes = readRegularFile(filePath_, kMaxSettingsFileBytes, &status);
    if (status == FileReadStatus::missing) {
        return;
    }
    if (bytes) {
        auto root = PropertyList::fromBytes(*bytes);
        if (root && root->isDictionary()) {
            persistent_ = *root->dictionaryValue();
            return;
        }
    }
    // Keep the unreadable file aside: the next change would otherwise overwrite the only copy.
    if (auto kept = keepBrokenFile(filePath_, bytes)) {
        std::printf("[UserDefaults] %s cannot be read as settings; kept as %s\n", filePath_.c_str(), kept->c_str());
        std::fflush(stdout);
    }
}

void UserDefaults::registerDefaults(const PropertyList::Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults) {
        registered_.insert_or_assign(key, value);
    }
}

std::optional<PropertyList> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = persistent_.find(key); it != persistent_.end()) {
        return it->second;
    }
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (auto b = value->boolValue()) {
        return *b;
    }
    if (auto i = value->integerValue()) {
        return *i != 0;
    }
    if (auto r = value->realValue()) {
        return *r != 0;
    }
    if (const std::string* s = value->stringValue()) {
        const std::string l = lowercased(*s);
        return l == "yes" || l == "true" || l == "1";
    }
    return false;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (auto b = value->boolValue()) {
        return *b ? 1 : 0;
    }
    if (auto i = value->integerValue()) {
        return *i;
    }
    if (auto r = value->realValue()) {
        // Out-of-range reals would be undefined behaviour in a plain cast.
        if (!std::isfinite(*r) || std::fabs(*r) >= 9.2e18) {
            return 0;
        }
        return static_cast<int64_t>(*r);
    }
    if (const std::string* s = value->stringValue()) {
        int64_t parsed = 0;
        auto [ptr, err] = std::from_chars(s->data(), s->data() + s->size(), parsed);
        return err == std::errc() ? parsed : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (auto b = value->boolValue()) {
        return *b ? 1 : 0;
    }
    if (auto i = value->integerValue()) {
        return static_cast<double>(*i);
    }
    if (auto r = value->realValue()) {
        return *r;
    }
    if (const std::string* s = value->stringValue()) {
        double parsed = 0;
        auto [ptr, err] = std::from_chars(s->data(), s->data() + s->size(), parsed);
        return err == std::errc() ? parsed : 0;
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->stringValue()) {
        return *value->stringValue();
    }
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, PropertyList value) {
    std::lock_guard<std::mutex> lock(mutex_);
    persistent_.insert_or_assign(key, std::move(value));
    writeInBackgroundLocked();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (persistent_.erase(key) > 0) {
        writeInBackgroundLocked();
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The writer's thread never takes our lock, so waiting while holding it cannot stall; holding it
    // keeps a change from being handed over between the wait and the write below.
    waitForBackgroundWrites();
    const bool earlierFailed = backgroundWriteFailed_->exchange(false);
    const std::string bytes = PropertyList(persistent_).toXML();
    const bool written = !bytes.empty() && writeFileAtomically(filePath_, bytes);
    return written && !earlierFailed;
}

// The bytes are made here, from the values as they are now, so that each write shows one state the
// caller made; the writer drops a waiting one when a newer comes.
void UserDefaults::writeInBackgroundLocked() {
    std::string bytes = PropertyList(persistent_).toXML();
    if (bytes.empty()) {
        backgroundWriteFailed_->store(true);
        return;
    }
    writeFileAtomicallyInBackground(filePath_, std::move(bytes),
                                    [failed = backgroundWriteFailed_](const std::string&) { failed->store(true); });
}

PropertyList::Dictionary UserDefaults::persistentDomain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return persistent_;
}

}  // namespace platform
