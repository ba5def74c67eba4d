#pragma once

#include <functional>
#include <optional>

namespace platform {

// What the pinch gesture finds of the touchpad: one it may read, one it may not, or none at all.
enum class TouchpadAccess { granted, denied, noTouchpad };

// Whether the user lets this process read the touchpad, which the pinch gesture needs. On Linux that
// means a touchpad's event device can be opened for reading: the user is in the `input` group, or a
// udev rule grants the access. The environment can settle the answer: VENNIC_ACCESSIBILITY_TRUSTED
// "1" or "0".
bool isAccessibilityTrusted();
// The same check, telling a machine without a touchpad apart from one whose touchpad may not be
// read. The environment's answer, like a fixed answer for tests, is granted or denied.
TouchpadAccess touchpadAccess();
// The same check; with `prompt`, when the answer is no, the installed prompt explains to the user
// how to grant the access. The system has no prompt of its own.
bool isAccessibilityTrustedWithPrompt(bool prompt);
// What a prompt shows; the launcher installs its explanation. None installed: nothing is shown.
void setAccessibilityPrompt(std::function<void()> prompt);

// A fixed answer for tests; none returns to the real check.
void setAccessibilityTrustedForTesting(std::optional<bool> trusted);
int accessibilityPromptCountForTesting();
// The real check again, and no prompts counted.
void resetAccessibilityForTesting();

}  // namespace platform
