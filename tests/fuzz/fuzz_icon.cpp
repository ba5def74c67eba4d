#include "platform/services/IconReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Any bytes in place of a bundle's icon: the reader gives an image of a sound size or nothing, and
// never reads outside what it was given.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto sanitized = platform::sanitizedIcnsData(bytes); sanitized && sanitized->size() > bytes.size()) std::abort();
    if (auto image = platform::readIcnsData(bytes)) {
        if (image->pixelWidth() <= 0 || image->pixelWidth() > 1024 || image->pixelHeight() != image->pixelWidth())
            std::abort();
    }
    return 0;
}
