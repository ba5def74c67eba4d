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
