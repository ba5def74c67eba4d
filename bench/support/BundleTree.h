#pragma once

#include <string>
#include <vector>

namespace vnbench {

// A generated Applications folder of `count` bundles in a temporary folder, each with a
// Contents/Info.plist and InfoPlist.strings tables for "en" and "zh-Hans". The folder and
// everything in it go away with the object.
class BundleTree {
public:
    // `flat` puts every bundle straight into the folder, each with the same three files. `nested`
    // is shaped like an installed system: a tenth of the bundles sit in category folders one or two
    // levels down, every bundle carries the executable, icon, nib and other languages' folders a
    // real one has, and not every bundle has both strings tables (a quarter lacks the Chinese one,
    // one in eight has its English table in Base.lproj instead, one in sixteen has none at all).
    enum class Shape { flat, nested };

    // With `hostile`, the folder also holds what a broken or hostile installation leaves: bundles
    // whose Info.plist or strings tables are pipes, endless devices or huge files, and a chain of
    // folders two thousand deep.
    explicit BundleTree(int count, bool hostile = false, Shape shape = Shape::flat);
    ~BundleTree();
    BundleTree(const BundleTree&) = delete;
    BundleTree& operator=(const BundleTree&) = delete;

    // The folder that holds the bundles, to scan as a search path.
    const std::string& applicationsFolder() const { return applications_; }
    // The files a reader may need of a bundle, relative to the bundle, in the order a reader visits
    // them; every bundle of a flat tree holds them all.
    static const std::vector<std::string>& bundleFiles();

    // How many bundles the hostile entries add that a scan still lists (their files unread).
    int listedHostileBundles() const { return listedHostile_; }

private:
    void addHostileEntries();
    void addNestedBundle(int index);

    int listedHostile_ = 0;
    std::string base_;
    std::string applications_;
};

}  // namespace vnbench
