#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Where an application bundle keeps its files. The usual form holds Contents/Info.plist,
// Contents/MacOS/ and Contents/Resources/; the flat form (the inner bundle of a wrapped application)
// keeps Info.plist, the executable and the resources at its own root.
struct BundleLocation {
    std::string root;
    bool flat = false;

    std::string infoPlistPath() const;
    std::string executableFolder() const;
    std::string resourcesFolder() const;
};

// The bundle an enumerated ".app" folder stands for: the folder itself when it has Contents/Info.plist;
// else the first ".app" child, in name order and hidden ones skipped, of its "Wrapper" folder that has
// an Info.plist at its root (flat) or in its Contents folder. With `acceptFlatEntry` the folder itself
// may also be a flat bundle, as the inner path of a wrapped application is.
std::optional<BundleLocation> locateApplicationBundle(const std::string& entryPath, bool acceptFlatEntry = false);

// "app" as the extension of `name`, in any case ("Foo.APP"); a leading dot alone starts none.
bool hasApplicationExtension(std::string_view name);

// `base` + "/" + `component`, with no doubled separator whatever `base` ends with.
std::string appendPathComponent(std::string_view base, std::string_view component);

}  // namespace platform
