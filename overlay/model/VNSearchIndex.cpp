/*
 * Builds a search entry per application and matches queries against it. An entry holds lowercased
 * names, normalised keys for the name, the English name and a Latin transliteration, and the
 * initials of that transliteration. A query is trimmed, then lowercased and normalised: the
 * lowercase form is tried against the names, the normalised form against the keys and initials.
 * Results follow the current locale's collation of each entry's sort key. vnSearchApps rebuilds
 * and sorts on every call, while the shared catalogue keeps its sorted entries until the apps or
 * the collation locale change.
 */
#include "overlay/model/VNSearchIndex.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

#include "catalogue/VNLayoutStorage.h"
#include "platform/base/Utf8.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Transliteration.h"

namespace {

// Tested byte by byte, which cannot split a multibyte UTF-8 sequence, since every byte of such a
// sequence is 0x80 or above.
bool isSeparator(char c) { return c == ' ' || c == '-' || c == '_'; }

// The indexes in display order: stable by the collation key of each sort key.
std::vector<VNSearchIndex> orderedIndexes(const std::vector<VNAppInfo>& apps) {
    std::vector<VNSearchIndex> indexes;
    indexes.reserve(apps.size());
    for (const auto& app : apps) indexes.push_back(VNSearchIndex::make(app));
    const auto collator = platform::Collator::forCurrentLocale();
    std::vector<std::string> keys;
    keys.reserve(indexes.size());
    // Collation sort keys compare as plain byte strings, so std::string's < gives the locale's
    // order.
    for (const auto& index : indexes) keys.push_back(collator->sortKey(index.sortKey));
    std::vector<std::size_t> order(indexes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting positions rather than entries; the stable sort keeps apps with equal keys in their
    // given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<VNSearchIndex> ordered;
    ordered.reserve(indexes.size());
    for (std::size_t i : order) ordered.push_back(std::move(indexes[i]));
    return ordered;
}

struct Query {
    std::string lower;
    std::string key;
};

// Both forms come from the trimmed text, so a query of only white space gives an empty lowercase
// form, which the callers treat as no search.
Query makeQuery(std::string_view text) {
    const std::string trimmed = vnTrimWhitespace(text);
    return {vnLowercased(trimmed), VNLayoutStorage::normalizedName(trimmed)};
}

}  // namespace

// Works on decoded code points so that non-ASCII white space is trimmed as well as ASCII.
std::string vnTrimWhitespace(std::string_view text) {
    const std::u32string codePoints = platform::utf8::decode(text);
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && u_isUWhiteSpace(static_cast<UChar32>(codePoints[begin]))) ++begin;
    while (end > begin && u_isUWhiteSpace(static_cast<UChar32>(codePoints[end - 1]))) --end;
    return platform::utf8::encode(std::u32string_view(codePoints).substr(begin, end - begin));
}

std::string vnLowercased(std::string_view text) {
    std::string out;
    // Lowercasing under the root locale keeps the result independent of the user's language.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string vnSearchInitials(std::string_view text) {
    std::string initials;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // The first character of the word, with any marks that combine with it.
        const std::u32string word = platform::utf8::decode(text.substr(i, end - i));
        // The initial is the first code point plus any following combining marks (general category
        // M), so a letter with a combining accent counts as one initial. Example: "zhong guo"
        // gives "zg".
        std::size_t length = 1;
        while (length < word.size() && (U_GET_GC_MASK(static_cast<UChar32>(word[length])) & U_GC_M_MASK)) ++length;
        initials += platform::utf8::encode(std::u32string_view(word).substr(0, length));
        i = end;
    }
    return initials;
}

VNSearchIndex VNSearchIndex::make(const VNAppInfo& app) {
    VNSearchIndex index;
    index.app = app;
    index.nameLower = vnLowercased(app.name);
    index.englishLower = vnLowercased(app.englishName);
    index.nameKey = VNLayoutStorage::normalizedName(app.name);
    index.englishKey = VNLayoutStorage::normalizedName(app.englishName);
    // The initials are cut from the lowercased Latin text while its separators are still present,
    // and only then normalised.
    const std::string latin = vnLowercased(platform::Transliterator::shared().toLatin(app.pinyinSourceName));
    index.pinyinKey = VNLayoutStorage::normalizedName(latin);
    index.initials = VNLayoutStorage::normalizedName(vnSearchInitials(latin));
    // Entries sort by their transliteration when it is non-empty, else by the normalised name.
    index.sortKey = index.pinyinKey.empty() ? index.nameKey : index.pinyinKey;
    return index;
}

bool VNSearchIndex::matches(std::string_view queryLower, std::string_view queryKey) const {
    if (!queryLower.empty() && (nameLower.find(queryLower) != std::string::npos ||
                                englishLower.find(queryLower) != std::string::npos))
        return true;
    // An empty normalised key would be found at position 0 of every string, so it matches nothing
    // here.
    if (queryKey.empty()) return false;
    if (nameKey.find(queryKey) != std::string::npos || englishKey.find(queryKey) != std::string::npos ||
        pinyinKey.find(queryKey) != std::string::npos)
        return true;
    return !initials.empty() && initials.find(queryKey) != std::string::npos;
}

std::vector<VNAppInfo> vnSearchApps(std::string_view query, const std::vector<VNAppInfo>& apps) {
    const Query q = makeQuery(query);
    std::vector<VNAppInfo> results;
    // A query that trims to nothing returns no results rather than every app.
    if (q.lower.empty()) return results;
    for (const auto& index : orderedIndexes(apps))
        if (index.matches(q.lower, q.key)) results.push_back(index.app);
    return results;
}

VNSearchCatalogue::VNSearchCatalogue() = default;
VNSearchCatalogue::~VNSearchCatalogue() = default;

VNSearchCatalogue& VNSearchCatalogue::shared() {
    // Never destroyed: an overlay view may still search while the process winds down.
    static auto* catalogue = new VNSearchCatalogue();
    return *catalogue;
}

void VNSearchCatalogue::prepare(const std::vector<VNAppInfo>& apps) {
    // The order follows the collation of the user's language, which may differ from the last build's.
    std::string locale = platform::Bundle::localeFromEnvironment({"LC_ALL", "LC_COLLATE", "LANG"});
    // Rebuilds only on first use or when the locale or the app list differs from the last build;
    // otherwise the stored order is reused.
    if (prepared_ && locale == locale_ && apps == apps_) return;
    apps_ = apps;
    locale_ = std::move(locale);
    ordered_ = orderedIndexes(apps);
    prepared_ = true;
}

// prepare runs first, so ordered_ always reflects the `apps` passed to this call.
std::vector<VNAppInfo> VNSearchCatalogue::search(std::string_view query, const std::vector<VNAppInfo>& apps) {
    prepare(apps);
    const Query q = makeQuery(query);
    std::vector<VNAppInfo> results;
    if (q.lower.empty()) return results;
    for (const auto& index : ordered_)
        if (index.matches(q.lower, q.key)) results.push_back(index.app);
    return results;
}
