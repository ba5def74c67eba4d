#include "platform/update/UpdateText.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"

namespace platform::update {

namespace {

constexpr std::string_view kProductToken = "{product}";

}  // namespace

std::string updateText(const char* key, std::string_view english, bool pattern) {
    std::string product;
    for (const char ch : ProgramIdentity::current().displayName) {
        product += ch;
        if (pattern && ch == '%') product += '%';
    }
    std::string fallback;
    std::size_t start = 0;
    for (std::size_t at = english.find(kProductToken); at != std::string_view::npos;
         at = english.find(kProductToken, start)) {
        fallback.append(english.substr(start, at - start));
        fallback += product;
        start = at + kProductToken.size();
    }
    fallback.append(english.substr(start));
    return Bundle::main().localizedString(key, fallback);
}

}  // namespace platform::update
