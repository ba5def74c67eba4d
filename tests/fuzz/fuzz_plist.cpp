#include "catalogue/VNAppLoader.h"
#include "platform/base/Utf8.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every string in an accepted tree must be valid UTF-8.
void checkTree(const platform::PropertyList& value) {
    if (const auto* text = value.stringValue(); text && !platform::utf8::isValid(*text)) std::abort();
    if (const auto* array = value.arrayValue()) {
        for (const auto& item : *array) checkTree(item);
    }
    if (const auto* dict = value.dictionaryValue()) {
        for (const auto& [key, item] : *dict) {
            if (!platform::utf8::isValid(key)) std::abort();
            checkTree(item);
        }
    }
}

// One bundle in a private temporary folder whose Info.plist each input replaces; the folder goes
// when the fuzzer exits.
class FuzzBundle {
public:
    FuzzBundle() {
        char pattern[] = "/tmp/vennic-fuzz-plist-XXXXXX";
        if (::mkdtemp(pattern)) base_ = pattern;
        bundle_ = base_ + "/Fuzz.app";
        ::mkdir(bundle_.c_str(), 0700);
        ::mkdir((bundle_ + "/Contents").c_str(), 0700);
    }
    ~FuzzBundle() {
        if (base_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    const std::string& path() const { return bundle_; }

private:
    std::string base_;
    std::string bundle_;
};

const std::string& bundlePath() {
    static const FuzzBundle bundle;
    return bundle.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto tree = platform::PropertyList::fromBytes(bytes);
    if (tree) {
        checkTree(*tree);
        // Whatever was read can be written in both forms, and the binary form reads back.
        (void)tree->toXML();
        if (!platform::PropertyList::fromBytes(tree->toBinary())) std::abort();
    }
    // The bundle reads go through the file system, which is slow; most broken inputs only need
    // the parser, so only some of them are also read as a bundle's Info.plist.
    constexpr size_t kBundleReadEvery = 16;
    if (!tree && size % kBundleReadEvery != 0) return 0;

    const std::string& bundle = bundlePath();
    if (FILE* file = std::fopen((bundle + "/Contents/Info.plist").c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const std::string identifier = VNAppLoader::bundleIdentifier(bundle);
    auto english = VNAppLoader::englishName(bundle);
    // The file name is the last fallback, so an English name always exists here.
    if (!english || !platform::utf8::isValid(*english) || !platform::utf8::isValid(identifier)) std::abort();
    return 0;
}
