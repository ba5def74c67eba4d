#include "catalogue/VNLocalizedText.h"

#include "platform/foundation/Bundle.h"

namespace {
constexpr const char* kUntitledFolderKey = "folder.untitled";
constexpr const char* kEnglishLocalization = "en";
constexpr const char* kLocalizationType = "lproj";
}  // namespace

std::string localizedText(const std::string& key, const platform::Bundle& bundle) {
    std::string text = bundle.localizedString(key, "");
    // A table may translate a key to itself; that counts as untranslated, as a missing key does.
    if (text != key) return text;

    const auto englishPath = bundle.pathForResource(kEnglishLocalization, kLocalizationType);
    if (!englishPath) return key;
    const auto english = platform::Bundle::open(*englishPath);
    if (!english) return key;
    return english->localizedString(key, key);
}

std::string localizedText(const std::string& key) {
    return localizedText(key, platform::Bundle::main());
}

std::string untitledFolderName() {
    return localizedText(kUntitledFolderKey);
}
