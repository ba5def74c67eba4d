#include "platform/foundation/PropertyList.h"

#include "platform/base/Utf8.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// Deeper trees than this are not property lists anyone writes by hand or tool; refusing them
// keeps a hostile file from exhausting the stack in the recursive conversion below.
constexpr int kMaxDepth = 256;
// The reader's length parameter is 32 bits wide.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max();
// Far beyond any property list or strings table; larger files are refused rather than read.
constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;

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
        const double seconds = value.dateValue()->secondsSinceReferenceDate;
        double whole = std::floor(seconds);
        double fraction = seconds - whole;
        // The file formats keep 32-bit seconds; a date beyond them is pinned to the nearest end.
        whole = std::clamp(whole, static_cast<double>(std::numeric_limits<int32_t>::min()),
                           static_cast<double>(std::numeric_limits<int32_t>::max()));
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround(fraction * 1e6) % 1000000));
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
    plist_t raw = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (looksBinary(bytes)) {
        plist_from_bin(bytes.data(), length, &raw);
    } else {
        // XML cannot hold a NUL character, and the library keeps one inside a string with a
        // length that makes its own getters abort the process.
        if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
        plist_from_xml(bytes.data(), length, &raw);
    }
    NodePtr node(raw);
    if (!node) return std::nullopt;
    return fromNode(static_cast<plist_t>(node.get()), 0);
}

std::optional<PropertyList> PropertyList::fromFile(const std::string& path) {
    auto bytes = readFileContents(path);
    if (!bytes) return std::nullopt;
    return fromBytes(*bytes);
}

std::optional<std::string> readFileContents(const std::string& path) {
    // Non-blocking, so a pipe or terminal planted under a bundle's file name cannot stall the
    // main thread; a directory fails its first read. No stat first: a scan reads thousands of
    // small files and the extra call would be a good part of its cost.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bool failed = false;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // An endless device behind the name must not fill memory.
        if (bytes.size() > kMaxFileBytes) {
            failed = true;
            break;
        }
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return bytes;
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
