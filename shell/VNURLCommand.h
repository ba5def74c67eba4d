#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of a URL that the launcher's commands look at. Only the generic
// syntax is understood (scheme ":" ["//" authority] path ["?" query]
// ["#" fragment]); percent escapes are left as they are, so a command host is
// matched exactly as it was sent.
struct VNParsedURL {
    std::string scheme;
    std::optional<std::string> host;  // absent when there is no authority or it names no host
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Parses `text`; nothing when it is not a URL (no scheme, a bad scheme, a
// space, a control byte, a non-ASCII byte, or a malformed authority).
std::optional<VNParsedURL> parseURL(std::string_view text);

enum class VNURLCommand {
    show,
    hide,
    toggle,
};

inline constexpr std::string_view kVNURLScheme = "vennic";

// The command a URL asks for; nothing for another scheme, an unknown host or
// a string that is not a URL. Scheme and host are compared exactly.
std::optional<VNURLCommand> commandForURL(std::string_view text);

// The commands of one delivery, in delivery order, with ignored URLs left out.
std::vector<VNURLCommand> commandsForURLs(const std::vector<std::string>& urls);

// The launch arguments that are URLs of our scheme, in order: what a desktop's
// scheme handler passes when it starts the launcher for a URL. Other arguments
// (flags such as UITEST_MODE) are left out.
std::vector<std::string> launcherURLArguments(const std::vector<std::string>& arguments);
