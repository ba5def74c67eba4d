#pragma once

#include <string>

namespace vnbench {

// A generated XDG data folder in a temporary folder: "applications" with `count` desktop entries
// as distributions ship them (a few dozen translations each, an Exec program found on the PATH, an
// icon name), and a hicolor icon theme of the usual sizes holding each entry's icon as a PNG in three
// sizes and an SVG. $XDG_DATA_HOME and $XDG_DATA_DIRS point at it while the object lives; the folder
// and everything in it go away with the object.
class DesktopEntryTree {
public:
    explicit DesktopEntryTree(int count);
    ~DesktopEntryTree();
    DesktopEntryTree(const DesktopEntryTree&) = delete;
    DesktopEntryTree& operator=(const DesktopEntryTree&) = delete;

    const std::string& applicationsFolder() const { return applications_; }

private:
    std::string base_;
    std::string applications_;
};

// The floor of any scan of desktop entries: list the folder and open and read every file in it, with
// no parsing and no rules. Gives the bytes read.
size_t rawEntryWalk(const std::string& folder);

}  // namespace vnbench
