#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "catalogue/VNStoredLayout.h"

// Reads and writes the user's arrangement ("layout.json" under $XDG_DATA_HOME/Vennic), keeps the last
// one read or saved in memory, and holds the pure rules that bring a stored arrangement in line with the
// installed applications or build the first-use arrangement. Main thread only; the file itself is
// written on the process's background writer (platform/foundation/AtomicFile.h), and every read of it
// here first waits for the saves handed to that writer.
class VNLayoutStorage {
public:
    static VNLayoutStorage& shared();
    // Replaces the shared storage with a fresh one: no layout in memory, templates read anew.
    static void resetSharedForTesting();

    VNLayoutStorage() = default;
    VNLayoutStorage(const VNLayoutStorage&) = delete;
    VNLayoutStorage& operator=(const VNLayoutStorage&) = delete;

    // The last layout read successfully or handed to a save, whether or not its write succeeded.
    std::optional<VNStoredLayout> memoryLayout;

    // ---- the file

    // "$XDG_DATA_HOME/Vennic/layout.json" ("~/.local/share" when unset), making the folder on the way.
    std::string layoutFileURL() const;

    // The decoded file, which also becomes `memoryLayout`; nothing when the file is missing,
    // unreadable or broken in any way (then `memoryLayout` is left as it was). A file that is there but
    // cannot be used is kept beside it ("layout.json.broken", then ".broken.1" ...) with one line on
    // standard output, since the caller's fallback replaces it at its next save.
    std::optional<VNStoredLayout> loadLayout();
    // What the file holds now, for a look ahead that changes nothing: read without waiting for the
    // saves on their way, without making the folder, without keeping a broken file aside and
    // without becoming `memoryLayout`. Nothing when the file is missing or does not decode.
    std::optional<VNStoredLayout> peekLayout() const;

    // Never fails as far as the caller can tell: `memoryLayout` takes the layout first, and a file that
    // cannot be written keeps its previous content. Entries held by the last reconciliation (see
    // reconcile) are put back into `pages` first. The caller builds the file's bytes; the write and
    // its flush to the disk happen in the background, in the order of the saves.
    void save(VNStoredPages pages, std::int64_t currentPage);
    // The same, except that a file already holding exactly what would be written is left as it
    // is: a content build whose reconciliation changed nothing costs no write and no flush.
    void saveUnlessUnchanged(VNStoredPages pages, std::int64_t currentPage);

    // A save of a grid that mostly stands as at the last save made this way: page p is `pageAt(p)`
    // where `changed[p]` is set, and otherwise page p as that save wrote it, kept in memory as bytes,
    // so its cost follows the pages that changed and not the size of the arrangement. `basis` is what
    // that save gave. Every page is taken from `pageAt` when there is no basis (0), when the layout in
    // memory is no longer the one that save left (a load or another save came between) or when
    // entries are held. The file's bytes and `memoryLayout` are what save() gives for the same pages.
    // Gives the basis for the next such save.
    using PageSource = std::function<std::vector<VNStoredItem>(std::size_t page)>;
    std::uint64_t savePages(std::uint64_t basis, const std::vector<bool>& changed, const PageSource& pageAt,
                            std::int64_t currentPage);
    // Readies the pages of the layout in memory for the next savePages without writing anything,
    // when `pageAt` gives exactly those `count` pages: the first save of a grid built from the file
    // then costs what a later one does. The basis for that save; 0 (nothing readied) when the pages
    // differ, when there is no layout in memory or when entries are held.
    std::uint64_t preparePages(std::size_t count, const PageSource& pageAt);
    // How many pages the last savePages took from its source (for tests and benchmarks).
    std::size_t pagesEncodedByLastSave() const { return pagesEncoded_; }

    // ---- reconciliation and the first-use layout

    struct InitialFolderTemplate {
        std::string id;
        std::string titleKey;
        std::set<std::string> aliases;
        std::set<std::string> bundleIDs;  // lower-cased, since they match ignoring case
    };

    // Drops stored items whose bundle is gone or that repeat an earlier path, drops emptied folders and
    // trailing empty pages (one page always stays), and appends the new applications in name order.
    // The current page passes through unchanged.
    //
    // A bundle missing under one of `unavailableFolders` (search folders that could not be read, as
    // the catalogue reports them) is not gone but out of reach: it is left out of the result like a
    // gone one, so the grid shows nothing for it, yet held, and every later save puts it back in its
    // place in the file until a reconciliation finds its folder readable again.
    VNStoredLayout reconcile(const VNStoredPages& pages, std::int64_t currentPage,
                             const std::vector<VNAppInfo>& apps,
                             const std::vector<std::string>& unavailableFolders = {}) const;

    // The paths the last reconciliation held back; empty when every search folder was readable.
    const std::unordered_set<std::string>& heldPaths() const { return heldPaths_; }

    // The productivity and other folders first (each when it has members), then every other
    // application, in name order, cut into pages; current page 0.
    VNStoredLayout makeInitialLayout(const std::vector<VNAppInfo>& apps) const;

    // The index in the flat item list at which each page starts; [0] when there are no pages.
    static std::vector<int> pageBreakStarts(const VNStoredPages& pages);
    static VNStoredPages chunkIntoPages(const std::vector<VNStoredItem>& items);

    // Lower-cased, keeping only letters, marks and digits of every script: "FaceTime 通话" -> "facetime通话".
    static std::string normalizedName(const std::string& name);

    const std::vector<InitialFolderTemplate>& initialFolderTemplates() const;
    static const InitialFolderTemplate* matchingTemplate(const VNAppInfo& app,
                                                         const std::vector<InitialFolderTemplate>& templates);
    static std::vector<VNAppInfo> apps(const std::vector<VNAppInfo>& apps, const std::unordered_set<std::string>& notIn);
    // The paths that exist on disk and are not in `seen`, in order; each one kept is added to `seen`.
    static std::vector<std::string> existingUniquePaths(const std::vector<std::string>& paths,
                                                        std::unordered_set<std::string>& seen);
    // Stable sort by name with the user's collation (LC_ALL, LC_COLLATE, LANG).
    static void sortByName(std::vector<VNAppInfo>& apps);

private:
    // `pages` with the held entries of `memoryLayout` put back where they stood there.
    VNStoredPages withHeldEntries(VNStoredPages pages) const;

    // Every change of `memoryLayout` here takes a new number, unique in the process.
    void layoutReplaced();

    // The pages of `memoryLayout` as bytes, while `encodedGeneration_` is `generation_`.
    std::vector<std::shared_ptr<const std::string>> encodedPages_;
    std::uint64_t generation_ = 0;
    std::uint64_t encodedGeneration_ = 0;
    std::size_t pagesEncoded_ = 0;

    mutable std::vector<InitialFolderTemplate> templates_;
    mutable std::unordered_set<std::string> heldPaths_;
    bool staleTemporariesRemoved_ = false;
};
