#pragma once

#include <string>
#include <vector>

namespace vnbench {

// A generated Applications folder of `count` bundles in a temporary folder, each with a
// Contents/Info.plist and InfoPlist.strings tables for "en" and "zh-Hans". The folder and
// everything in it go away with the object.
class BundleTree {
public:
    explicit BundleTree(int count);
    ~BundleTree();
    BundleTree(const BundleTree&) = delete;
    BundleTree& operator=(const BundleTree&) = delete;

    // The folder that holds the bundles, to scan as a search path.
    const std::string& applicationsFolder() const { return applications_; }
    // The files every bundle holds, relative to the bundle, in the order a reader visits them.
    static const std::vector<std::string>& bundleFiles();

private:
    std::string base_;
    std::string applications_;
};

}  // namespace vnbench
