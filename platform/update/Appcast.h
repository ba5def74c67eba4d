#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::update {

// One release in the update feed.
struct UpdateItem {
    std::string title;
    // The machine version, compared with the running program's build ("CFBundleVersion").
    std::string version;
    // The version shown to people ("1.4"); may be empty.
    std::string displayVersion;
    // Plain text; markup is never interpreted.
    std::string releaseNotes;
    // A page about the release, opened when the update cannot be installed in place.
    std::string link;
    std::string enclosureURL;
    uint64_t enclosureLength = 0;
    // Base64 Ed25519 signature of the enclosure's bytes.
    std::string edSignature;

    bool operator==(const UpdateItem&) const = default;
};

// The feed is an RSS 2.0 document whose channel lists items like this one (the namespace prefix may
// be any; elements and attributes are matched by their local names):
//
//   <item>
//     <title>Vennic 1.4</title>
//     <vn:version>14</vn:version>
//     <vn:shortVersionString>1.4</vn:shortVersionString>
//     <description>What changed, as plain text.</description>
//     <link>https://example.org/releases/1.4</link>
//     <enclosure url="https://example.org/Vennic-1.4.tar.gz" length="123456" vn:edSignature="..."/>
//   </item>
//
// A document with a document type declaration is refused, so no entity of any kind is ever defined
// or expanded; only the five predefined entities and character references are understood.
struct Appcast {
    std::vector<UpdateItem> items;

    // Nothing, with the reason in *error, for text that is not such a feed.
    static std::optional<Appcast> parse(std::string_view xml, std::string* error = nullptr);

    // The item with the highest version newer than `currentVersion`; items without a version or an
    // enclosure address are passed over. Nothing when no item is newer.
    std::optional<UpdateItem> bestItemNewerThan(const std::string& currentVersion) const;
};

}  // namespace platform::update
