#pragma once

#include <string>
#include <vector>

namespace vnbench {

// A generated Applications folder of `count` bundles in a temporary folder, each with a
// Contents/Info.plist and InfoPlist.strings tables for "en" and "zh-Hans". The folder and
// everything in it go away with the object.
class BundleTree {
public:
    // With `hostile`, the folder also holds what a broken or hostile installation leaves: bundles
    // whose Info.plist or strings tables are pipes, endless devices or huge files, and a chain of
    // folders two thousand deep.
    explicit BundleTree(int count, bool hostile = false);
    ~BundleTree();
    BundleTree(const BundleTree&) = delete;
    BundleTree& operator=(const BundleTree&) = delete;

    // The folder that holds the bundles, to scan as a search path.
    const std::string& applicationsFolder() const { return applications_; }
    // The files every bundle holds, relative to the bundle, in the order a reader visits them.
    static const std::vector<std::string>& bundleFiles();

    // How many bundles the hostile entries add that a scan still lists (their files unread).
    int listedHostileBundles() const { return listedHostile_; }

private:
    void addHostileEntries();

    int listedHostile_ = 0;
    std::string base_;
    std::string applications_;
};

}  // namespace vnbench
