#include "platform/foundation/PropertyList.h"

#include "platform/base/Utf8.h"
#include "platform/foundation/FileRead.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>


namespace platform {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// Deeper trees than this are not property lists anyone writes by hand or tool; refusing them
// keeps a hostile file from exhausting the stack in the recursive conversion below.
constexpr int kMaxDepth = 256;
// The reader's length parameter is 32 bits wide.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max();

struct NodeDeleter {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

// libplist hands out malloc'ed strings that the caller frees.
std::string takeCString(char* raw) {
    if (!raw) return {};
    const std::string_view text(raw);
    std::string result = utf8::isValid(text) ? std::string(text) : utf8::sanitized(text);
    std::free(raw);
    return result;
}

std::optional<PropertyList> fromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyList(value != 0);
    }
    case PLIST_UINT: {
        // The library keeps every integer in an unsigned 64-bit slot; negative values written by
        // other tools come back as their two's-complement pattern.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return PropertyList(static_cast<int64_t>(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return PropertyList(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyList(value);
    }
    case PLIST_STRING: {
        // The pointer form, because the copying getter asserts on a length it disagrees with.
        uint64_t length = 0;
        const char* raw = plist_get_string_ptr(node, &length);
        if (!raw) return PropertyList(std::string());
        const std::string_view text(raw, static_cast<size_t>(length));
        return PropertyList(utf8::isValid(text) ? std::string(text) : utf8::sanitized(text));
    }
    case PLIST_KEY: {
        char* raw = nullptr;
        plist_get_key_val(node, &raw);
        return PropertyList(takeCString(raw));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        PropertyList::Data data;
        if (raw) {
            data.assign(reinterpret_cast<uint8_t*>(raw), reinterpret_cast<uint8_t*>(raw) + length);
            std::free(raw);
        }
        return PropertyList(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return PropertyList(PropertyList::Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
    }
    case PLIST_ARRAY: {
        PropertyList::Array array;
        const uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item) return std::nullopt;
            array.push_back(std::move(*item));
        }
        return PropertyList(std::move(array));
    }
    case PLIST_DICT: {
        PropertyList::Dictionary dict;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter) return PropertyList(std::move(dict));
        for (;;) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &value);
            if (!value) {
                std::free(rawKey);
                break;
            }
            std::string key = takeCString(rawKey);
            auto item = fromNode(value, depth + 1);
            if (!item) {
                std::free(iter);
                return std::nullopt;
            }
            dict.insert_or_assign(std::move(key), std::move(*item));
        }
        std::free(iter);
        return PropertyList(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

// Whether the XML nests arrays and dictionaries deeper than `limit`. The library builds any depth
// but frees its tree recursively, so a file of a few megabytes of opening tags would overflow the
// stack before the depth check in fromNode ever saw it; such a file is refused before parsing.
// Comments, CDATA sections and processing instructions hold no elements and are stepped over.
bool xmlNestsDeeperThan(std::string_view bytes, int limit) {
    auto isNameEnd = [&](size_t at) {
        return at >= bytes.size() || bytes[at] == '>' || bytes[at] == '/' || bytes[at] == ' ' || bytes[at] == '\t' ||
               bytes[at] == '\n' || bytes[at] == '\r';
    };
    auto opens = [&](size_t at, std::string_view name) {
        return bytes.compare(at, name.size(), name) == 0 && isNameEnd(at + name.size());
    };
    auto skipPast = [&](size_t from, std::string_view terminator) {
        const size_t end = bytes.find(terminator, from);
        return end == std::string_view::npos ? bytes.size() : end + terminator.size();
    };
    int depth = 0;
    size_t at = bytes.find('<');
    while (at != std::string_view::npos && at < bytes.size()) {
        if (bytes.compare(at, 4, "<!--") == 0) {
            at = skipPast(at + 4, "-->");
        } else if (bytes.compare(at, 9, "<![CDATA[") == 0) {
            at = skipPast(at + 9, "]]>");
        } else if (bytes.compare(at, 2, "<?") == 0) {
            at = skipPast(at + 2, "?>");
        } else if (opens(at, "</array") || opens(at, "</dict")) {
            depth = std::max(0, depth - 1);
            ++at;
        } else if (opens(at, "<array") || opens(at, "<dict")) {
            const size_t close = bytes.find('>', at);
            const bool empty = close != std::string_view::npos && close > at && bytes[close - 1] == '/';
            if (!empty && ++depth > limit) return true;
            ++at;
        } else {
            ++at;
        }
        at = bytes.find('<', at);
    }
    return false;
}

// The binary form, read here rather than by the library: its reader accepts strings whose
// stored length disagrees with their text, and its getters then abort the whole process, so one
// malformed Info.plist in an application folder would stop the launcher at every start.
//
// Layout: "bplist00", the objects, a table of object offsets, and a 32-byte trailer giving the
// offset and reference widths, the object count, the top object and the table's offset.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<PropertyList> read() {
        if (bytes_.size() < kBinaryMagic.size() + kTrailerSize + 1) return std::nullopt;
        const size_t trailer = bytes_.size() - kTrailerSize;
        offsetSize_ = byteAt(trailer + 6);
        refSize_ = byteAt(trailer + 7);
        const uint64_t objectCount = bigEndian(trailer + 8, 8);
        const uint64_t topObject = bigEndian(trailer + 16, 8);
        const uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        if (objectCount == 0 || topObject >= objectCount) return std::nullopt;
        if (tableOffset < kBinaryMagic.size() || tableOffset > trailer) return std::nullopt;
        if (objectCount > (trailer - tableOffset) / offsetSize_) return std::nullopt;
        objectsEnd_ = static_cast<size_t>(tableOffset);
        objectCount_ = static_cast<size_t>(objectCount);
        inProgress_.assign(objectCount_, false);
        return object(static_cast<size_t>(topObject), 0);
    }

private:
    static constexpr size_t kTrailerSize = 32;
    // Objects may be shared, so a small file can describe an exponentially large tree; past this
    // many values it is refused.
    static constexpr size_t kMaxValues = 1u << 18;

    enum Marker : uint8_t {
        kSimple = 0x0, kInteger = 0x1, kReal = 0x2, kDate = 0x3, kData = 0x4, kAscii = 0x5,
        kUtf16 = 0x6, kUid = 0x8, kArray = 0xA, kSet = 0xC, kDictionary = 0xD,
    };
    static constexpr uint8_t kFalse = 0x08;
    static constexpr uint8_t kTrue = 0x09;
    static constexpr uint8_t kExtendedCount = 0x0F;

    uint8_t byteAt(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    // Callers check the range first.
    uint64_t bigEndian(size_t at, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value = (value << 8) | byteAt(at + i);
        return value;
    }

    bool inObjects(size_t at, uint64_t length) const { return at <= objectsEnd_ && length <= objectsEnd_ - at; }

    std::optional<size_t> offsetOf(size_t index) const {
        const size_t entry = objectsEnd_ + index * offsetSize_;
        const uint64_t offset = bigEndian(entry, offsetSize_);
        if (offset < kBinaryMagic.size() || offset >= objectsEnd_) return std::nullopt;
        return static_cast<size_t>(offset);
    }

    // The count in a marker's low nibble, or the integer object after it; `at` moves past both.
    std::optional<uint64_t> count(uint8_t info, size_t& at) const {
        if (info != kExtendedCount) return info;
        if (!inObjects(at, 1)) return std::nullopt;
        const uint8_t marker = byteAt(at);
        if ((marker >> 4) != kInteger || (marker & 0x0F) > 3) return std::nullopt;
        const size_t width = size_t{1} << (marker & 0x0F);
        if (!inObjects(at + 1, width)) return std::nullopt;
        const uint64_t value = bigEndian(at + 1, width);
        at += 1 + width;
        return value;
    }

    std::optional<size_t> reference(size_t at, uint64_t i) const {
        const uint64_t index = bigEndian(at + static_cast<size_t>(i) * refSize_, refSize_);
        if (index >= objectCount_) return std::nullopt;
        return static_cast<size_t>(index);
    }

    std::optional<std::string> text(uint8_t type, size_t at, uint64_t length) const {
        if (type == kAscii) {
            if (!inObjects(at, length)) return std::nullopt;
            const std::string_view raw = bytes_.substr(at, static_cast<size_t>(length));
            return utf8::isValid(raw) ? std::string(raw) : utf8::sanitized(raw);
        }
        if (length > objectsEnd_ || !inObjects(at, length * 2)) return std::nullopt;
        std::u32string codePoints;
        codePoints.reserve(static_cast<size_t>(length));
        for (uint64_t i = 0; i < length; ++i) {
            const auto unit = static_cast<char32_t>(bigEndian(at + static_cast<size_t>(i) * 2, 2));
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
                const auto low = static_cast<char32_t>(bigEndian(at + static_cast<size_t>(i + 1) * 2, 2));
                if (low >= 0xDC00 && low < 0xE000) {
                    codePoints.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            codePoints.push_back(unit >= 0xD800 && unit < 0xE000 ? utf8::kReplacement : unit);
        }
        return utf8::encode(codePoints);
    }

    std::optional<PropertyList> object(size_t index, int depth) {
        if (depth > kMaxDepth || ++values_ > kMaxValues || inProgress_[index]) return std::nullopt;
        auto offset = offsetOf(index);
        if (!offset) return std::nullopt;
        size_t at = *offset;
        const uint8_t marker = byteAt(at++);
        const uint8_t type = marker >> 4;
        const uint8_t info = marker & 0x0F;
        switch (type) {
        case kSimple:
            if (marker == kFalse) return PropertyList(false);
            if (marker == kTrue) return PropertyList(true);
            return std::nullopt;
        case kInteger: {
            if (info > 4) return std::nullopt;
            const size_t width = size_t{1} << info;
            if (!inObjects(at, width)) return std::nullopt;
            // A 16-byte integer keeps its value in the low eight bytes.
            const size_t skip = width > 8 ? width - 8 : 0;
            return PropertyList(static_cast<int64_t>(bigEndian(at + skip, width - skip)));
        }
        case kUid: {
            const size_t width = size_t{info} + 1;
            if (width > 8 || !inObjects(at, width)) return std::nullopt;
            return PropertyList(static_cast<int64_t>(bigEndian(at, width)));
        }
        case kReal:
        case kDate: {
            const size_t width = size_t{1} << info;
            if ((width != 4 && width != 8) || (type == kDate && width != 8) || !inObjects(at, width)) return std::nullopt;
            const uint64_t raw = bigEndian(at, width);
            double value = 0;
            if (width == 4) {
                float single = 0;
                const auto bits = static_cast<uint32_t>(raw);
                std::memcpy(&single, &bits, sizeof single);
                value = single;
            } else {
                std::memcpy(&value, &raw, sizeof value);
            }
            if (type == kDate) return PropertyList(PropertyList::Date{value});
            return PropertyList(value);
        }
        case kData: {
            auto length = count(info, at);
            if (!length || !inObjects(at, *length)) return std::nullopt;
            const auto* begin = reinterpret_cast<const uint8_t*>(bytes_.data() + at);
            return PropertyList(PropertyList::Data(begin, begin + *length));
        }
        case kAscii:
        case kUtf16: {
            auto length = count(info, at);
            if (!length) return std::nullopt;
            auto value = text(type, at, *length);
            if (!value) return std::nullopt;
            return PropertyList(std::move(*value));
        }
        case kArray:
        case kSet:
        case kDictionary: {
            auto length = count(info, at);
            const uint64_t refs = type == kDictionary && length ? *length * 2 : length.value_or(0);
            if (!length || *length > objectsEnd_ || !inObjects(at, refs * refSize_)) return std::nullopt;
            inProgress_[index] = true;
            auto result = type == kDictionary ? dictionary(at, *length, depth) : array(at, *length, depth);
            inProgress_[index] = false;
            return result;
        }
        default:
            return std::nullopt;
        }
    }

    std::optional<PropertyList> array(size_t at, uint64_t length, int depth) {
        PropertyList::Array items;
        items.reserve(static_cast<size_t>(std::min<uint64_t>(length, kMaxValues)));
        for (uint64_t i = 0; i < length; ++i) {
            auto ref = reference(at, i);
            if (!ref) return std::nullopt;
            auto item = object(*ref, depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return std::optional<PropertyList>(std::in_place, std::move(items));
    }

    std::optional<PropertyList> dictionary(size_t at, uint64_t length, int depth) {
        PropertyList::Dictionary items;
        for (uint64_t i = 0; i < length; ++i) {
            auto keyRef = reference(at, i);
            auto valueRef = reference(at, length + i);
            if (!keyRef || !valueRef) return std::nullopt;
            auto key = object(*keyRef, depth + 1);
            if (!key || !key->stringValue()) return std::nullopt;
            auto value = object(*valueRef, depth + 1);
            if (!value) return std::nullopt;
            items.insert_or_assign(*key->stringValue(), std::move(*value));
        }
        // Made in place: a moved-from temporary here is what GCC's flow analysis misreads.
        return std::optional<PropertyList>(std::in_place, std::move(items));
    }

    std::string_view bytes_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    size_t objectsEnd_ = 0;
    size_t objectCount_ = 0;
    size_t values_ = 0;
    std::vector<bool> inProgress_;
};

plist_t toNode(const PropertyList& value) {
    using Type = PropertyList::Type;
    switch (value.type()) {
    case Type::Boolean:
        return plist_new_bool(*value.boolValue() ? 1 : 0);
    case Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(*value.integerValue()));
    case Type::Real:
        return plist_new_real(*value.realValue());
    case Type::String:
        return plist_new_string(value.stringValue()->c_str());
    case Type::Data: {
        const auto& data = *value.dataValue();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case Type::Date: {
        double seconds = value.dateValue()->secondsSinceReferenceDate;
        // A date read from a damaged file may be NaN or infinite; it is written as the reference date.
        if (!std::isfinite(seconds)) seconds = 0;
        double whole = std::floor(seconds);
        long micros = std::lround((seconds - whole) * 1e6);
        // A fraction that rounds up to a whole second belongs to the next second, not this one.
        if (micros >= 1000000) {
            whole += 1;
            micros -= 1000000;
        }
        // The file formats keep 32-bit seconds; a date beyond them is pinned to the nearest end.
        whole = std::clamp(whole, static_cast<double>(std::numeric_limits<int32_t>::min()),
                           static_cast<double>(std::numeric_limits<int32_t>::max()));
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(micros));
    }
    case Type::Array: {
        plist_t array = plist_new_array();
        for (const auto& item : *value.arrayValue()) plist_array_append_item(array, toNode(item));
        return array;
    }
    case Type::Dictionary: {
        plist_t dict = plist_new_dict();
        for (const auto& [key, item] : *value.dictionaryValue()) plist_dict_set_item(dict, key.c_str(), toNode(item));
        return dict;
    }
    }
    return nullptr;
}

}  // namespace

std::optional<bool> PropertyList::boolValue() const {
    if (auto* v = std::get_if<bool>(&value_)) return *v;
    return std::nullopt;
}

std::optional<int64_t> PropertyList::integerValue() const {
    if (auto* v = std::get_if<int64_t>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> PropertyList::realValue() const {
    if (auto* v = std::get_if<double>(&value_)) return *v;
    return std::nullopt;
}

std::optional<PropertyList::Date> PropertyList::dateValue() const {
    if (auto* v = std::get_if<Date>(&value_)) return *v;
    return std::nullopt;
}

const PropertyList* PropertyList::find(const std::string& key) const {
    const auto* dict = dictionaryValue();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

std::optional<std::string> PropertyList::stringForKey(const std::string& key) const {
    const auto* item = find(key);
    if (!item || !item->stringValue()) return std::nullopt;
    return *item->stringValue();
}

bool PropertyList::looksBinary(std::string_view bytes) {
    return bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
}

std::optional<PropertyList> PropertyList::fromBytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
    if (looksBinary(bytes)) return BinaryReader(bytes).read();
    // XML cannot hold a NUL character, and the library keeps one inside a string with a length
    // that makes its own getters abort the process.
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    // The root sits at depth 0, so kMaxDepth + 1 open elements is the deepest tree fromNode takes.
    if (xmlNestsDeeperThan(bytes, kMaxDepth + 1)) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    NodePtr node(raw);
    if (!node) return std::nullopt;
    return fromNode(static_cast<plist_t>(node.get()), 0);
}

std::optional<PropertyList> PropertyList::fromFile(const std::string& path, std::size_t maxBytes) {
    auto bytes = readRegularFile(path, maxBytes);
    if (!bytes) return std::nullopt;
    return fromBytes(*bytes);
}

std::string PropertyList::toBytes(Format format) const {
    NodePtr node(toNode(*this));
    if (!node) return {};
    char* raw = nullptr;
    uint32_t length = 0;
    if (format == Format::XML) {
        plist_to_xml(static_cast<plist_t>(node.get()), &raw, &length);
    } else {
        plist_to_bin(static_cast<plist_t>(node.get()), &raw, &length);
    }
    if (!raw) return {};
    std::string result(raw, length);
    if (format == Format::XML) {
        plist_to_xml_free(raw);
    } else {
        plist_to_bin_free(raw);
    }
    return result;
}

}  // namespace platform
