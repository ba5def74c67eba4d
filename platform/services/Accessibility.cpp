/*
 * Answers whether the touchpad may be read, taking the first settled answer: a fixed answer for
 * tests, then the environment variable set to exactly "1" or "0", then the touchpad source's own
 * check. Asking with a prompt counts each request and shows the installed prompt, if any.
 */
#include "platform/services/Accessibility.h"

#include <cstdlib>
#include <cstring>

#include "platform/services/TouchpadSource.h"

namespace platform {

namespace {

constexpr const char* kTrustVariable = "VENNIC_ACCESSIBILITY_TRUSTED";

std::optional<bool>& testingTrust() {
    // Created on first use inside the function.
    static std::optional<bool> trusted;
    return trusted;
}

std::function<void()>& installedPrompt() {
    static std::function<void()> prompt;
    return prompt;
}

int gPrompts = 0;

}  // namespace

TouchpadAccess touchpadAccess() {
    if (testingTrust()) {
        return *testingTrust() ? TouchpadAccess::granted : TouchpadAccess::denied;
    }
    if (const char* value = std::getenv(kTrustVariable)) {
        // Any other value, such as "true", falls through to the real check.
        if (std::strcmp(value, "1") == 0) return TouchpadAccess::granted;
        if (std::strcmp(value, "0") == 0) return TouchpadAccess::denied;
    }
    return TouchpadSource::shared().access();
}

bool isAccessibilityTrusted() { return touchpadAccess() == TouchpadAccess::granted; }

bool isAccessibilityTrustedWithPrompt(bool prompt) {
    const bool trusted = isAccessibilityTrusted();
    if (prompt && !trusted) {
        // Counted even when no prompt is installed.
        ++gPrompts;
        // A copy, so a prompt that replaces the installed one keeps running.
        if (auto show = installedPrompt()) {
            show();
        }
    }
    return trusted;
}

void setAccessibilityPrompt(std::function<void()> prompt) { installedPrompt() = std::move(prompt); }

void setAccessibilityTrustedForTesting(std::optional<bool> trusted) { testingTrust() = trusted; }

int accessibilityPromptCountForTesting() { return gPrompts; }

void resetAccessibilityForTesting() {
    // The installed prompt is kept.
    testingTrust().reset();
    gPrompts = 0;
}

}  // namespace platform
