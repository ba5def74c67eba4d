#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

// Fills a localised pattern with arguments. Only three directives exist: "%@" takes the next argument,
// "%n$@" takes argument n (counted from 1), "%%" is a percent sign. A missing argument becomes empty
// text and surplus arguments are ignored, because translations may use fewer or more placeholders than
// the English table. Anything else after "%" is copied as it stands: patterns come from resource files,
// so they are never handed to printf.
std::string formatString(std::string_view pattern, const std::vector<std::string>& arguments);

namespace detail {
inline std::string formatArgument(std::string s) { return s; }
inline std::string formatArgument(std::string_view s) { return std::string(s); }
inline std::string formatArgument(const char* s) { return s ? std::string(s) : std::string(); }
template <typename T>
    requires std::is_arithmetic_v<T>
std::string formatArgument(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        return std::to_string(value);
    }
}
}  // namespace detail

template <typename... Args>
std::string format(std::string_view pattern, Args&&... args) {
    return formatString(pattern, {detail::formatArgument(std::forward<Args>(args))...});
}

}  // namespace platform
