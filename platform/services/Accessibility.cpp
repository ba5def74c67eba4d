#include "platform/services/Accessibility.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool initialTrust() {
    const char* value = std::getenv("VENNIC_ACCESSIBILITY_TRUSTED");
    return !(value && std::strcmp(value, "0") == 0);
}

std::atomic<bool>& trust() {
    static std::atomic<bool> trusted{initialTrust()};
    return trusted;
}

std::atomic<int> gPrompts{0};

}  // namespace

bool isAccessibilityTrusted() {
    return trust().load();
}

bool isAccessibilityTrustedWithPrompt(bool prompt) {
    const bool trusted = trust().load();
    if (prompt && !trusted) {
        ++gPrompts;
    }
    return trusted;
}

void setAccessibilityTrustedForTesting(bool trusted) {
    trust().store(trusted);
}

int accessibilityPromptCountForTesting() {
    return gPrompts.load();
}

}  // namespace platform
