#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a grid tile tells the grid model when the arrangement on screen becomes stored pages. The
// tiles implement it: an application tile gives the path it shows, a folder tile its members by
// folder page and its name. A tile of any other kind keeps the defaults and is left out of the page.
//
// Each change of what a tile gives here takes a number from one rising count that all tiles share, so
// whether anything changed since a moment is one comparison with the count's value then. Saves keep
// the bytes of pages whose tiles did not change; a change that takes no number leaves a stale page in
// the file, so every change goes through the tiles' own operations (VNAppIconView::configure, the
// folder's name and pages operations).
class VNLayoutTile {
public:
    enum class LayoutKind { Other, App, Folder };

    virtual ~VNLayoutTile() = default;

    // The count's value now: every change numbered so far is at most this.
    static std::uint64_t latestLayoutChange() { return changes().latest.load(std::memory_order_relaxed); }
    // The number of the last change to an application tile's application and to a folder's name or
    // members (0 while none was made).
    static std::uint64_t latestAppChange() { return changes().app.load(std::memory_order_relaxed); }
    static std::uint64_t latestFolderChange() { return changes().folder.load(std::memory_order_relaxed); }
    // A new number for a change of a folder's name or members.
    static std::uint64_t numberFolderChange() { return number(changes().folder); }

    // The number of the last change to what this tile gives here, its members' included; 0 when none.
    virtual std::uint64_t layoutRevision() const { return layoutRevision_; }

    virtual LayoutKind layoutKind() const { return LayoutKind::Other; }

    // App tiles: the bundle path of the application shown, nothing while the tile shows none.
    virtual std::optional<std::string> layoutAppPath() const { return std::nullopt; }

    // Folder tiles: for each folder page in order, each member's application path in order
    // (nothing for a member that shows no application).
    virtual std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const { return {}; }

    // Folder tiles: the folder's current name.
    virtual std::string layoutFolderName() const { return {}; }

protected:
    // Numbers a change of what this tile gives here.
    void appLayoutChanged() { layoutRevision_ = number(changes().app); }
    void folderLayoutChanged() { layoutRevision_ = numberFolderChange(); }

private:
    struct Changes {
        std::atomic<std::uint64_t> latest{0};
        std::atomic<std::uint64_t> app{0};
        std::atomic<std::uint64_t> folder{0};
    };
    static Changes& changes() {
        static Changes counts;
        return counts;
    }
    static std::uint64_t number(std::atomic<std::uint64_t>& kind) {
        const std::uint64_t value = changes().latest.fetch_add(1, std::memory_order_relaxed) + 1;
        kind.store(value, std::memory_order_relaxed);
        return value;
    }

    std::uint64_t layoutRevision_ = 0;
};
