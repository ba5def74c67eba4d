#pragma once

// Defaults keys and notification names the shell shares with its settings window.
inline constexpr const char* kShowStatusBarIconKey = "showStatusBarIcon";
inline constexpr const char* kLaunchAtLoginKey = "launchAtLogin";
inline constexpr const char* kPinchGestureModeKey = "pinchGestureMode";
inline constexpr const char* kPinchGestureEnabledKey = "pinchGestureEnabled";
inline constexpr const char* kPinchGestureFingerCountKey = "pinchGestureFingerCount";

// Posted when the user switches the status item on or off; userInfo "show" holds the new value.
inline constexpr const char* VNShowStatusBarIconChanged = "VNShowStatusBarIconChanged";
inline constexpr const char* kShowStatusBarIconUserInfoKey = "show";
// Set once the accessibility prompt has been asked for, so it is asked at most once per user.
inline constexpr const char* kPinchGesturePermissionPromptedKey = "pinchGesturePermissionPrompted";

// Posted by the pinch manager when a poll sees the accessibility trust change, and when the trust
// stays off but for another reason (a machine without a touchpad got one it may not read, or lost
// it); userInfo "trusted".
inline constexpr const char* VNAccessibilityTrustChanged = "VNAccessibilityTrustChanged";
inline constexpr const char* kAccessibilityTrustedUserInfoKey = "trusted";
