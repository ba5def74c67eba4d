#pragma once

namespace platform {

// Whether the user lets this process observe input system-wide (needed for the gesture tap). Linux
// desktops have no such permission, so this is a stand-in: trusted unless a test says otherwise, or
// the environment sets VENNIC_ACCESSIBILITY_TRUSTED to "0".
bool isAccessibilityTrusted();
// The same check; with `prompt` the system would ask the user once. Here a prompt is only counted.
bool isAccessibilityTrustedWithPrompt(bool prompt);

void setAccessibilityTrustedForTesting(bool trusted);
int accessibilityPromptCountForTesting();

}  // namespace platform
