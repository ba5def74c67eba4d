/*
 * Turns launcher URLs of the vennic scheme into show, hide or toggle commands. parseURL rejects
 * any text holding a forbidden byte, then peels the fragment, then the query, then an optional
 * "//" authority off the text after the scheme, leaving the path. commandForURL maps the parsed
 * host through kHostCommands, and the two list helpers filter launch arguments and deliveries
 * through the same parser.
 */
#include "shell/VNURLCommand.h"

#include <array>

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes that can never stand in a URL as sent: controls, space, non-ASCII and
// the characters that must always be percent-encoded.
bool isForbidden(unsigned char c) {
    // Everything up to and including space (0x20), DEL (0x7f) and every byte above it is refused.
    // A URL with a space or a UTF-8 character therefore never parses.
    if (c <= 0x20 || c >= 0x7f) return true;
    constexpr std::string_view kUnsafe = "<>\"{}|\\^`";
    return kUnsafe.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isValidScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s.front())) return false;
    for (char c : s) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Splits "userinfo@host:port" and returns the host, or nothing when the
// authority is malformed. An empty host counts as no host.
bool parseAuthority(std::string_view authority, std::optional<std::string>& host) {
    // Only the text after the last "@" is kept. For "a@b@host:1", the user info is "a@b" and the
    // host is "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view hostPart = authority;
    std::string_view port;
    // A bracketed host such as "[::1]:80" may hold colons. Its port is only what follows "]:", and
    // any other text after "]" rejects the authority.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        hostPart = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", passes this loop, because it has no characters to check.
    for (char c : port) {
        if (!isDigit(c)) return false;
    }
    // A bracket inside an unbracketed host, as in "ho[st", rejects the authority.
    if (!hostPart.empty() && hostPart.front() != '[' && hostPart.find_first_of("[]") != std::string_view::npos) {
        return false;
    }
    if (!hostPart.empty()) host = std::string(hostPart);
    return true;
}

struct HostCommand {
    std::string_view host;
    VNURLCommand command;
};

constexpr std::array kHostCommands{
    HostCommand{"show", VNURLCommand::show},
    HostCommand{"showOverlay", VNURLCommand::show},
    HostCommand{"hide", VNURLCommand::hide},
    HostCommand{"toggle", VNURLCommand::toggle},
};

}  // namespace

std::optional<VNParsedURL> parseURL(std::string_view text) {
    for (char c : text) {
        if (isForbidden(static_cast<unsigned char>(c))) return std::nullopt;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // A colon after the first "/", "?" or "#" belongs to a relative reference, not to a scheme.
    auto firstDelimiter = text.find_first_of("/?#");
    // In "a/b:c" the "/" comes before the colon, so the text is refused rather than given the
    // scheme "a/b".
    if (firstDelimiter != std::string_view::npos && firstDelimiter < colon) return std::nullopt;

    VNParsedURL url;
    url.scheme = std::string(text.substr(0, colon));
    if (!isValidScheme(url.scheme)) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        if (!parseAuthority(authority, url.host)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    url.path = std::string(rest);
    return url;
}

std::optional<VNURLCommand> commandForURL(std::string_view text) {
    auto url = parseURL(text);
    if (!url || url->scheme != kVNURLScheme) return std::nullopt;
    if (!url->host) return VNURLCommand::show;
    for (const auto& entry : kHostCommands) {
        if (*url->host == entry.host) return entry.command;
    }
    return std::nullopt;
}

std::vector<VNURLCommand> commandsForURLs(const std::vector<std::string>& urls) {
    std::vector<VNURLCommand> commands;
    for (const auto& url : urls) {
        if (auto command = commandForURL(url)) commands.push_back(*command);
    }
    return commands;
}

std::vector<std::string> launcherURLArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> urls;
    for (const auto& argument : arguments) {
        auto url = parseURL(argument);
        // A vennic argument is kept whole even when its host is unknown. commandsForURLs then
        // drops such an argument.
        if (url && url->scheme == kVNURLScheme) urls.push_back(argument);
    }
    return urls;
}
