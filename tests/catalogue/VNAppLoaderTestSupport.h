#pragma once

#include "catalogue/VNAppLoader.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/XdgWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vntest {

// A system root and a home folder in a temporary folder, with VENNIC_SYSTEM_ROOT and HOME
// pointed at them while the test runs; bundles are written into them by relative path.
class AppLoaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.mkdir("root");
        dir_.mkdir("home");
        environment.set("VENNIC_SYSTEM_ROOT", (dir_.path() / "root").string());
        environment.set("HOME", (dir_.path() / "home").string());
        // The machine's own desktop entries stay out of the world.
        vntest::linkMimeDatabase(dir_.path() / "system-data");
        environment.set("XDG_DATA_DIRS", (dir_.path() / "system-data").string());
        // Names follow the user's language; a test that needs one sets it.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) environment.unset(variable);
    }

    void TearDown() override { environment.restore(); }

    std::string root() const { return (dir_.path() / "root").string(); }
    std::string home() const { return (dir_.path() / "home").string(); }

    // Info.plist of a bundle: the identifier and, optionally, the two name keys.
    static std::string infoPlist(const std::string& identifier, const std::string& displayName = {},
                                 const std::string& bundleName = {}, bool binary = false) {
        platform::PropertyList::Dictionary dict;
        if (!identifier.empty()) dict["CFBundleIdentifier"] = identifier;
        if (!displayName.empty()) dict["CFBundleDisplayName"] = displayName;
        if (!bundleName.empty()) dict["CFBundleName"] = bundleName;
        const platform::PropertyList plist(dict);
        return binary ? plist.toBinary() : plist.toXML();
    }

    // Writes "<relative>/Contents/Info.plist" under the system root and returns the bundle path.
    std::string addBundle(const std::string& relative, const std::string& identifier,
                          const std::map<std::string, std::string>& infoPlistStrings = {}) {
        dir_.write("root/" + relative + "/Contents/Info.plist", infoPlist(identifier));
        for (const auto& [localization, contents] : infoPlistStrings) {
            dir_.write("root/" + relative + "/Contents/Resources/" + localization + ".lproj/InfoPlist.strings",
                       contents);
        }
        return root() + "/" + relative;
    }

    // The paths of a list of apps, sorted, for comparisons that do not depend on order.
    static std::vector<std::string> sortedPaths(const std::vector<VNAppInfo>& apps) {
        std::vector<std::string> paths;
        for (const auto& app : apps) paths.push_back(app.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    const TempDir& dir() const { return dir_; }

    ScopedEnvironment environment;

private:
    TempDir dir_;
};

}  // namespace vntest
