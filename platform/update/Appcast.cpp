/*
 * Reads an RSS update feed into a list of release items and picks the newest one above a given
 * version. parse loads the text with pugixml, refuses a document type declaration and any root
 * other than rss, then turns each item element of the channel into an UpdateItem. The item's
 * fields come from child elements and enclosure attributes, matched by local name so that any
 * namespace prefix fits. bestItemNewerThan then scans those items with compareVersions.
 */
#include "platform/update/Appcast.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "platform/update/Version.h"

namespace platform::update {

namespace {

// Drops everything up to the last colon, so "vn:version" and "version" both give "version"; a name
// without a colon is returned whole.
std::string_view localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// Text, comment and other non-element nodes are passed over; when nothing matches, the empty node
// returned makes textOf give an empty string.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
    }
    return {};
}

pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (localName(a.name()) == name) return a;
    }
    return {};
}

std::string trimmed(std::string text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    // Empty or all-whitespace text gives an empty string instead of reaching substr with npos.
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string textOf(const pugi::xml_node& node) { return node ? trimmed(node.child_value()) : std::string(); }

}  // namespace

std::optional<Appcast> Appcast::parse(std::string_view xml, std::string* error) {
    auto fail = [&](const std::string& reason) -> std::optional<Appcast> {
        if (error) *error = reason;
        return std::nullopt;
    };
    pugi::xml_document document;
    // The document type node is kept only so that its presence can be refused below.
    const unsigned options = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_pi;
    // Processing instructions are left out of the tree, and the explicit size means the view need
    // not end in a null byte.
    const pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size(), options);
    if (!result) return fail(std::string("the feed is not XML: ") + result.description());
    // Only top-level nodes are scanned, as a document type declaration can only stand before the
    // root element.
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) return fail("the feed declares a document type");
    }
    const pugi::xml_node rss = document.document_element();
    if (localName(rss.name()) != "rss") return fail("the feed is not an RSS document");
    const pugi::xml_node channel = child(rss, "channel");
    if (!channel) return fail("the feed has no channel");

    Appcast appcast;
    // Every item element becomes an entry in document order, even one with all fields empty;
    // bestItemNewerThan does the filtering.
    for (pugi::xml_node node = channel.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element || localName(node.name()) != "item") continue;
        UpdateItem item;
        item.title = textOf(child(node, "title"));
        item.version = textOf(child(node, "version"));
        item.displayVersion = textOf(child(node, "shortVersionString"));
        item.releaseNotes = textOf(child(node, "description"));
        item.link = textOf(child(node, "link"));
        if (const pugi::xml_node enclosure = child(node, "enclosure")) {
            item.enclosureURL = trimmed(attribute(enclosure, "url").value());
            const std::string length = trimmed(attribute(enclosure, "length").value());
            uint64_t value = 0;
            // The length is kept only when the whole trimmed value is a decimal number that fits
            // in 64 bits: "123456" gives 123456, while "12kB", "-5" or an empty value leave it at
            // 0.
            const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), value);
            if (ec == std::errc() && end == length.data() + length.size()) item.enclosureLength = value;
            item.edSignature = trimmed(attribute(enclosure, "edSignature").value());
            // The version may also ride on the enclosure, as older feeds put it.
            if (item.version.empty()) item.version = trimmed(attribute(enclosure, "version").value());
            if (item.displayVersion.empty()) {
                item.displayVersion = trimmed(attribute(enclosure, "shortVersionString").value());
            }
        }
        appcast.items.push_back(std::move(item));
    }
    return appcast;
}

std::optional<UpdateItem> Appcast::bestItemNewerThan(const std::string& currentVersion) const {
    const UpdateItem* best = nullptr;
    for (const UpdateItem& item : items) {
        if (item.version.empty() || item.enclosureURL.empty()) continue;
        if (compareVersions(item.version, currentVersion) <= 0) continue;
        // Only a strictly greater version replaces the best, so of two items whose versions
        // compare equal the earlier one is kept; the pointer is copied out once, at the end.
        if (!best || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace platform::update
