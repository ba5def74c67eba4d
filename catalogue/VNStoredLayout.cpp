/*
 * Converts stored layouts to and from the JSON text of the layout file. Decoding parses the whole
 * text with nlohmann JSON, then walks the tree with a Decoder that stops at the first fault and
 * reports its kind and a path such as "pages[2][0].path". Encoding skips the JSON tree and appends
 * text directly. encode, encodePage and encodeFromPages share the same opening and closing, so a
 * file assembled from pages encoded earlier matches byte for byte what encode writes for the same
 * pages.
 */
#include "catalogue/VNStoredLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <nlohmann/json.hpp>

#include "platform/base/Utf8.h"

// Only the type and the path are set; the folder fields keep their defaults.
VNStoredItem VNStoredItem::app(std::string path) {
    VNStoredItem item;
    item.type = Type::App;
    item.path = std::move(path);
    return item;
}

VNStoredItem VNStoredItem::folder(std::vector<std::vector<std::string>> pageGroups, std::string name) {
    VNStoredItem item;
    item.type = Type::Folder;
    item.pageGroups = std::move(pageGroups);
    item.name = std::move(name);
    return item;
}

namespace {

using Json = nlohmann::json;

// The writer below spells these member names again inside its raw string literals, so a renamed
// key must change in both places or files stop reading back.
constexpr const char* kPagesKey = "pages";
constexpr const char* kCurrentPageKey = "currentPage";
constexpr const char* kTypeKey = "type";
constexpr const char* kPathKey = "path";
constexpr const char* kPageGroupsKey = "pageGroups";
constexpr const char* kNameKey = "name";
constexpr const char* kAppType = "app";
constexpr const char* kFolderType = "folder";

// Decoding stops at the first fault; the error is kept here and the walk unwinds with `false`.
class Decoder {
public:
    // Holds a reference to the name, so the string must outlive the decoder; decode's parameter
    // does.
    explicit Decoder(const std::string& untitledName) : untitledName_(untitledName) {}

    std::optional<VNLayoutDecodeError> error;

    // Both members are required, and any other members are ignored. On failure `out` may hold the
    // pages decoded so far, which decode then throws away. currentPage is not checked against the
    // number of pages.
    bool decodeLayout(const Json& root, VNStoredLayout& out) {
        if (!root.is_object()) return fail(VNLayoutDecodeError::Kind::TypeMismatch, "", "Expected an object.");

        const Json* pages = member(root, kPagesKey, "");
        if (!pages) return false;
        if (!pages->is_array()) return mismatch(kPagesKey, "an array");
        out.pages.reserve(pages->size());
        for (std::size_t p = 0; p < pages->size(); ++p) {
            const Json& page = (*pages)[p];
            // Paths grow as the walk descends: "pages[0]", then "pages[0][2]" for an item, then
            // "pages[0][2].path" for a member of that item.
            const std::string pagePath = std::string(kPagesKey) + "[" + std::to_string(p) + "]";
            if (!page.is_array()) return mismatch(pagePath, "an array");
            std::vector<VNStoredItem> items;
            items.reserve(page.size());
            for (std::size_t i = 0; i < page.size(); ++i) {
                VNStoredItem item;
                if (!decodeItem(page[i], pagePath + "[" + std::to_string(i) + "]", item)) return false;
                items.push_back(std::move(item));
            }
            out.pages.push_back(std::move(items));
        }

        const Json* current = member(root, kCurrentPageKey, "");
        if (!current) return false;
        const auto value = integer(*current);
        if (!value) return mismatch(kCurrentPageKey, "a 64-bit integer");
        out.currentPage = *value;
        return true;
    }

private:
    const std::string& untitledName_;

    bool fail(VNLayoutDecodeError::Kind kind, std::string path, std::string description) {
        error = VNLayoutDecodeError{kind, std::move(path), std::move(description)};
        return false;
    }

    bool mismatch(const std::string& path, const char* expected) {
        return fail(VNLayoutDecodeError::Kind::TypeMismatch, path, std::string("Expected ") + expected + ".");
    }

    // join("", "pages") gives "pages"; join("pages[0][2]", "type") gives "pages[0][2].type".
    static std::string join(const std::string& path, const char* key) {
        return path.empty() ? std::string(key) : path + "." + key;
    }

    // The member under `key`, or nothing (with a key-not-found error) when it is absent.
    const Json* member(const Json& object, const char* key, const std::string& path) {
        const auto it = object.find(key);
        if (it == object.end()) {
            fail(VNLayoutDecodeError::Kind::KeyNotFound, join(path, key),
                 std::string("No value associated with key \"") + key + "\".");
            return nullptr;
        }
        return &*it;
    }

    // Whole numbers written as reals ("2.0") are accepted as integers: a file touched by a tool that
    // prints every number as a real still loads.
    static std::optional<std::int64_t> integer(const Json& value) {
        // The library's parser stores non-negative integers as unsigned, so most positive values
        // take the next branch. There, 18446744073709551615 is above INT64_MAX and gives nothing.
        if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        // 2.0 gives 2, 2.5 gives nothing, and -9223372036854775808.0 is exact and accepted.
        if (value.is_number_float()) {
            const double d = value.get<double>();
            // 2^63 is exactly representable, so the upper test excludes it and everything above.
            if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }

    // The "type" string picks the shape: "app" needs a string "path", and "folder" needs
    // "pageGroups" as an array of arrays of strings.
    bool decodeItem(const Json& object, const std::string& path, VNStoredItem& out) {
        if (!object.is_object()) return mismatch(path, "an object");

        const Json* type = member(object, kTypeKey, path);
        if (!type) return false;
        if (!type->is_string()) return mismatch(join(path, kTypeKey), "a string");
        const std::string& typeName = type->get_ref<const std::string&>();

        if (typeName == kAppType) {
            const Json* itemPath = member(object, kPathKey, path);
            if (!itemPath) return false;
            if (!itemPath->is_string()) return mismatch(join(path, kPathKey), "a string");
            out = VNStoredItem::app(itemPath->get<std::string>());
            return true;
        }

        if (typeName == kFolderType) {
            const Json* groups = member(object, kPageGroupsKey, path);
            if (!groups) return false;
            const std::string groupsPath = join(path, kPageGroupsKey);
            if (!groups->is_array()) return mismatch(groupsPath, "an array");
            std::vector<std::vector<std::string>> pageGroups;
            pageGroups.reserve(groups->size());
            for (std::size_t g = 0; g < groups->size(); ++g) {
                const Json& group = (*groups)[g];
                const std::string groupPath = groupsPath + "[" + std::to_string(g) + "]";
                if (!group.is_array()) return mismatch(groupPath, "an array");
                std::vector<std::string> paths;
                paths.reserve(group.size());
                for (std::size_t m = 0; m < group.size(); ++m) {
                    if (!group[m].is_string()) return mismatch(groupPath + "[" + std::to_string(m) + "]", "a string");
                    paths.push_back(group[m].get<std::string>());
                }
                pageGroups.push_back(std::move(paths));
            }
            // A folder whose name cannot be read keeps its members under the default name.
            const auto name = object.find(kNameKey);
            std::string folderName = (name != object.end() && name->is_string()) ? name->get<std::string>()
                                                                                  : untitledName_;
            out = VNStoredItem::folder(std::move(pageGroups), std::move(folderName));
            return true;
        }

        // Any other type string, including an empty one, is treated as corrupt data, not as a type
        // mismatch.
        return fail(VNLayoutDecodeError::Kind::DataCorrupted, join(path, kTypeKey),
                    "Unknown VNStoredItem type: " + typeName);
    }
};

// The writer appends text directly: building a JSON tree first costs more than the rest of a save.
// Strings are escaped as the JSON library writes them (two-character escapes where they exist,
// \u00XX for other control characters, UTF-8 kept as is), so the library reads back exactly these values.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Example: for a"b, the run "a" is copied at the quote, the quote becomes \", run moves past
    // it, and "b" is copied by the final append.
    std::size_t run = 0;  // start of the stretch that needs no escaping, appended in one go
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

// Multiplying a byte value by kEveryByte repeats it in all eight bytes: 0x20 becomes
// 0x2020202020202020.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether one of the eight bytes of `word` is below `limit` (at most 0x80), when none has its high bit set.
constexpr bool hasByteBelow(std::uint64_t word, std::uint64_t limit) {
    // Subtracting `limit` from every byte borrows into the high bit of each byte that was below
    // it. Masking with ~word keeps only high bits that were clear before. Example: byte 0x1F with
    // limit 0x20 wraps to 0xFF, and ~0x1F still has its high bit, so the test is true.
    return ((word - kEveryByte * limit) & ~word & kHighBits) != 0;
}

// XOR turns every byte equal to `byte` into 0, and 0 is the only value below 1. With `byte` under
// 0x80 and no high bit in `word`, the precondition of hasByteBelow still holds.
constexpr bool hasByte(std::uint64_t word, unsigned char byte) { return hasByteBelow(word ^ (kEveryByte * byte), 1); }

// Whether `text` goes into JSON as it is: no control character, quote or backslash to escape and no
// byte of a character beyond ASCII to check. Eight bytes at a time, since nearly every path is so.
bool isPlainText(std::string_view text) {
    std::size_t i = 0;
    // memcpy loads eight bytes without an aligned read. The test only asks whether any byte
    // matches, so the byte order of the load does not matter.
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // The high-bit test comes first and short-circuits, which keeps the precondition of the
        // two byte tests after it.
        if ((word & kHighBits) || hasByteBelow(word, 0x20) || hasByte(word, '"') || hasByte(word, '\\')) return false;
    }
    // The last bytes, fewer than eight, are checked one at a time against the same rules.
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

void appendString(std::string& out, const std::string& text) {
    // Plain text is copied between quotes with no escaping.
    if (isPlainText(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // A bundle path that is not valid UTF-8 cannot be written as JSON text; replacing the bad bytes
    // loses that one tile's place instead of every later change to the arrangement.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || platform::utf8::isValid(text)) {
        appendEscaped(out, text);
    } else {
        appendEscaped(out, platform::utf8::sanitized(text));
    }
}

// Members are written in a fixed order: type, then path for an app; type, pageGroups, then name
// for a folder. The decoder finds members by key, so it does not rely on this order.
void appendItem(std::string& out, const VNStoredItem& item) {
    if (item.isApp()) {
        out += R"({"type":"app","path":)";
        appendString(out, item.path);
        out += '}';
        return;
    }
    out += R"({"type":"folder","pageGroups":[)";
    for (std::size_t g = 0; g < item.pageGroups.size(); ++g) {
        if (g) out += ',';
        out += '[';
        for (std::size_t m = 0; m < item.pageGroups[g].size(); ++m) {
            if (m) out += ',';
            appendString(out, item.pageGroups[g][m]);
        }
        out += ']';
    }
    out += R"(],"name":)";
    appendString(out, item.name);
    out += '}';
}

}  // namespace

namespace {

// Only sizes the buffer reserve, so a wrong guess costs a reallocation, never wrong output.
// Example: one app with a 40-byte path gives 2 + 32 + 40 = 74. A folder named "Work" with 3 groups
// gives 2 + 32 + 4 + 144 = 182.
std::size_t estimatedSize(const std::vector<VNStoredItem>& items) {
    std::size_t estimate = 2;
    for (const auto& item : items) estimate += 32 + item.path.size() + item.name.size() + 48 * item.pageGroups.size();
    return estimate;
}

void appendPage(std::string& out, const std::vector<VNStoredItem>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        appendItem(out, items[i]);
    }
    out += ']';
}

// Both whole-file writers use these pieces, so a file built from cached page bytes opens and
// closes exactly as encode's output does.
constexpr std::string_view kLayoutOpening = R"({"pages":[)";
constexpr std::string_view kPageShownMember = R"(],"currentPage":)";

void appendClosing(std::string& out, std::int64_t currentPage) {
    out += kPageShownMember;
    out += std::to_string(currentPage);
    out += '}';
}

}  // namespace

// The shown code returns bytes on every path; a bad path string is escaped or sanitized rather
// than refused.
std::optional<std::string> VNStoredLayoutCoding::encode(const VNStoredLayout& layout) {
    std::string out;
    std::size_t estimate = 64;
    for (const auto& page : layout.pages) estimate += estimatedSize(page);
    out.reserve(estimate);

    out += kLayoutOpening;
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        if (p) out += ',';
        appendPage(out, layout.pages[p]);
    }
    appendClosing(out, layout.currentPage);
    return out;
}

std::string VNStoredLayoutCoding::encodePage(const std::vector<VNStoredItem>& items) {
    std::string out;
    out.reserve(estimatedSize(items));
    appendPage(out, items);
    return out;
}

// Each entry must be non-null and hold the text encodePage gave for one page; the +1 per page is
// for the comma. Example: pages "[]" and "[]" with currentPage 1 give
// {"pages":[[],[]],"currentPage":1}.
std::string VNStoredLayoutCoding::encodeFromPages(const std::vector<std::shared_ptr<const std::string>>& pages,
                                                  std::int64_t currentPage) {
    std::size_t size = 64;
    for (const auto& page : pages) size += page->size() + 1;
    std::string out;
    out.reserve(size);
    out += kLayoutOpening;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p) out += ',';
        out += *pages[p];
    }
    appendClosing(out, currentPage);
    return out;
}

// The result carries either a layout or an error, never both. The layout is moved in only after
// the whole walk succeeds.
VNLayoutDecodeResult VNStoredLayoutCoding::decode(std::string_view bytes, const std::string& untitledName) {
    VNLayoutDecodeResult result;
    // With exceptions off, unparsable input gives a discarded value instead of throwing, and that
    // is reported as NotJSON.
    const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        result.error = VNLayoutDecodeError{VNLayoutDecodeError::Kind::NotJSON, "",
                                           "The given data was not valid JSON."};
        return result;
    }
    Decoder decoder(untitledName);
    VNStoredLayout layout;
    if (decoder.decodeLayout(root, layout)) {
        result.layout = std::move(layout);
    } else {
        result.error = std::move(decoder.error);
    }
    return result;
}
