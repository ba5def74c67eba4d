#pragma once

#include <optional>
#include <string>
#include <vector>

// What a grid tile tells the grid model when the arrangement on screen becomes stored pages. The
// tiles implement it: an application tile gives the path it shows, a folder tile its members by
// folder page and its name. A tile of any other kind keeps the defaults and is left out of the page.
class VNLayoutTile {
public:
    enum class LayoutKind { Other, App, Folder };

    virtual ~VNLayoutTile() = default;

    virtual LayoutKind layoutKind() const { return LayoutKind::Other; }

    // App tiles: the bundle path of the application shown, nothing while the tile shows none.
    virtual std::optional<std::string> layoutAppPath() const { return std::nullopt; }

    // Folder tiles: for each folder page in order, each member's application path in order
    // (nothing for a member that shows no application).
    virtual std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const { return {}; }

    // Folder tiles: the folder's current name.
    virtual std::string layoutFolderName() const { return {}; }
};
