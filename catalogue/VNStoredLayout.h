#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every page of the arrangement, grid page, folder page or search result page, holds at most this
// many items: seven columns by five rows.
inline constexpr int kPageCapacity = 35;

// One place of the stored grid: an application tile, or a folder with its members by folder page.
struct VNStoredItem {
    enum class Type { App, Folder };

    Type type = Type::App;
    std::string path;                                 // App: the application's bundle path
    std::vector<std::vector<std::string>> pageGroups;  // Folder: member paths, one list per folder page
    std::string name;                                 // Folder: its title

    static VNStoredItem app(std::string path);
    static VNStoredItem folder(std::vector<std::vector<std::string>> pageGroups, std::string name);

    bool isApp() const { return type == Type::App; }
    bool isFolder() const { return type == Type::Folder; }

    bool operator==(const VNStoredItem&) const = default;
};

using VNStoredPages = std::vector<std::vector<VNStoredItem>>;

// The user's arrangement as it is kept in "layout.json": pages of items and the page shown last.
struct VNStoredLayout {
    VNStoredPages pages;
    std::int64_t currentPage = 0;

    bool operator==(const VNStoredLayout&) const = default;
};

// Why a layout file did not decode. `codingPath` names where the fault sits (e.g. "pages[0][2].type").
struct VNLayoutDecodeError {
    enum class Kind { NotJSON, KeyNotFound, TypeMismatch, DataCorrupted };
    Kind kind = Kind::NotJSON;
    std::string codingPath;
    std::string description;
};

struct VNLayoutDecodeResult {
    std::optional<VNStoredLayout> layout;
    std::optional<VNLayoutDecodeError> error;  // set exactly when `layout` is not
};

// The JSON form of a layout. Decoding is all or nothing: one bad item fails the whole file, so a damaged
// file never yields half an arrangement. Paths, page sizes and the current page are not checked here.
namespace VNStoredLayoutCoding {

// Compact JSON, members in the order pages, currentPage; type, path; type, pageGroups, name. Text that
// is not valid UTF-8 is written with U+FFFD in place of each bad byte, so every layout can be encoded.
std::optional<std::string> encode(const VNStoredLayout& layout);

// One page as it stands in the file ("[item,item]"), and the file made of such pages: the bytes of
// encode for the layout of those pages, so a save can keep the pages that did not change as bytes.
std::string encodePage(const std::vector<VNStoredItem>& items);
std::string encodeFromPages(const std::vector<std::shared_ptr<const std::string>>& pages, std::int64_t currentPage);

// `untitledName` is the name given to a folder whose "name" is missing or not a string.
VNLayoutDecodeResult decode(std::string_view bytes, const std::string& untitledName);

}  // namespace VNStoredLayoutCoding
