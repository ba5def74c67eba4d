#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

// A property-list value: the tree that Info.plist files, plist-form strings tables and the
// user-defaults file hold. A boolean is never an integer and an integer is never a real, so a
// value read back has the kind it was written with.
//
// Reading accepts the XML form (through libplist) and the binary form (our own reader, which
// refuses cycles, out-of-range offsets and trees that shared objects would blow up). Strings
// coming from a file are made valid UTF-8 (each malformed byte becomes U+FFFD), so callers can
// pass them on to JSON or the screen as is. Writing goes through libplist in either form.
class PropertyList {
public:
    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary };
    enum class Format { XML, Binary };

    // Seconds since 2001-01-01 00:00:00 UTC, the epoch of the file formats. The XML form keeps
    // whole seconds only; the binary form keeps microseconds.
    struct Date {
        double secondsSinceReferenceDate = 0;
        bool operator==(const Date&) const = default;
    };
    using Data = std::vector<uint8_t>;
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList>;

    // An empty dictionary, the usual root.
    PropertyList() : value_(Dictionary{}) {}
    PropertyList(bool value) : value_(value) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    PropertyList(T value) : value_(static_cast<int64_t>(value)) {}
    PropertyList(double value) : value_(value) {}
    PropertyList(std::string value) : value_(std::move(value)) {}
    // Without this a string literal would silently become a boolean.
    PropertyList(const char* value) : value_(std::string(value ? value : "")) {}
    PropertyList(Data value) : value_(std::move(value)) {}
    PropertyList(Date value) : value_(value) {}
    PropertyList(Array value) : value_(std::move(value)) {}
    PropertyList(Dictionary value) : value_(std::move(value)) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isArray() const { return type() == Type::Array; }

    // Each accessor gives nothing when the value is of another kind; there is no conversion.
    std::optional<bool> boolValue() const;
    std::optional<int64_t> integerValue() const;
    std::optional<double> realValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    const Data* dataValue() const { return std::get_if<Data>(&value_); }
    std::optional<Date> dateValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    Array* arrayValue() { return std::get_if<Array>(&value_); }
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* dictionaryValue() { return std::get_if<Dictionary>(&value_); }

    // Dictionary lookups; nothing when this is not a dictionary or the key is absent.
    const PropertyList* find(const std::string& key) const;
    // The string under `key`; nothing when absent or not a string (an empty string is a value).
    std::optional<std::string> stringForKey(const std::string& key) const;

    bool operator==(const PropertyList&) const = default;

    // Parses either form, told apart by the binary header. Nothing when the bytes are not a
    // well-formed property list.
    static std::optional<PropertyList> fromBytes(std::string_view bytes);
    // Nothing when the file is not a regular file of at most `maxBytes`, cannot be read or does not
    // parse (platform/foundation/FileRead.h).
    static std::optional<PropertyList> fromFile(const std::string& path, std::size_t maxBytes);
    // True when the bytes carry the binary header, so callers can tell the forms apart cheaply.
    static bool looksBinary(std::string_view bytes);

    // Empty only when the tree cannot be encoded (it always can, short of memory).
    std::string toBytes(Format format) const;
    std::string toXML() const { return toBytes(Format::XML); }
    std::string toBinary() const { return toBytes(Format::Binary); }

private:
    std::variant<bool, int64_t, double, std::string, Data, Date, Array, Dictionary> value_;
};

}  // namespace platform
