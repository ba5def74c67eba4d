#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/VNAppInfo.h"

namespace platform {
class Collator;
}

// What the search compares of one application: its names lower-cased and as keys (lower-cased
// letters, marks and digits only), the Latin transliteration of its Chinese name and that
// transliteration's initials.
struct VNSearchIndex {
    VNAppInfo app;
    std::string nameLower;
    std::string englishLower;
    std::string nameKey;
    std::string englishKey;
    std::string pinyinKey;
    std::string initials;
    std::string sortKey;

    static VNSearchIndex make(const VNAppInfo& app);

    // In this order, the first rule that holds decides: the lower-cased query inside either
    // lower-cased name; no key, no match; the query key inside a name key or the pinyin key; the
    // query key inside the initials.
    bool matches(std::string_view queryLower, std::string_view queryKey) const;
};

// The first character of every word, words being split at spaces, "-" and "_": "wei xin" -> "wx".
std::string vnSearchInitials(std::string_view text);

// The text without white space and line breaks at either end (Unicode's white space, U+3000 included).
std::string vnTrimWhitespace(std::string_view text);

// Lower-cased with the full Unicode case mapping.
std::string vnLowercased(std::string_view text);

// The applications that match `query`, ordered by sort key as the user's language orders text;
// equal keys keep the order of `apps`. An empty or blank query matches nothing.
std::vector<VNAppInfo> vnSearchApps(std::string_view query, const std::vector<VNAppInfo>& apps);

// The index of one application list, kept while the list stays the same, with the applications
// already in display order. A search over it gives exactly what vnSearchApps() gives for that list.
class VNSearchCatalogue {
public:
    VNSearchCatalogue();
    ~VNSearchCatalogue();
    // The one every overlay view searches, so that a new view over the same applications finds
    // their index made. Main thread only.
    static VNSearchCatalogue& shared();

    // Builds the index unless it is already that of `apps`.
    void prepare(const std::vector<VNAppInfo>& apps);
    std::vector<VNAppInfo> search(std::string_view query, const std::vector<VNAppInfo>& apps);

    std::size_t size() const { return ordered_.size(); }

private:
    std::vector<VNAppInfo> apps_;
    std::string locale_;
    bool prepared_ = false;
    std::vector<VNSearchIndex> ordered_;
};
