#include "platform/base/Utf8.h"
#include "platform/foundation/StringsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Feeds arbitrary bytes to the strings-table readers. Whatever they accept must be a table of
// valid UTF-8 text, and a failure must say why.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& result : {platform::strings::parse(bytes), platform::strings::parseTable(bytes)}) {
        if (!result) {
            if (result.error.empty()) std::abort();
            continue;
        }
        for (const auto& [key, value] : *result.table) {
            if (!platform::utf8::isValid(key) || !platform::utf8::isValid(value)) std::abort();
        }
    }
    return 0;
}
