// Feeds arbitrary bytes to the layout decoder. A broken file must give no layout and an error, never a
// crash; a file that decodes must survive the writer and the reader unchanged and go through
// reconciliation without trouble.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/VNLayoutStorage.h"
#include "catalogue/VNStoredLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string untitled = "Untitled";
    const auto result = VNStoredLayoutCoding::decode(bytes, untitled);
    if (result.layout.has_value() == result.error.has_value()) std::abort();
    if (!result.layout) return 0;

    const auto encoded = VNStoredLayoutCoding::encode(*result.layout);
    if (!encoded) std::abort();
    const auto again = VNStoredLayoutCoding::decode(*encoded, untitled);
    if (!again.layout || !(*again.layout == *result.layout)) std::abort();

    static VNLayoutStorage storage;
    const auto reconciled = storage.reconcile(result.layout->pages, result.layout->currentPage, {});
    if (reconciled.pages.empty() || reconciled.currentPage != result.layout->currentPage) std::abort();
    VNLayoutStorage::pageBreakStarts(reconciled.pages);
    return 0;
}
