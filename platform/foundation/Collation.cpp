/*
 * Hides an ICU collator behind an opaque State so the header needs no ICU. forCurrentLocale takes
 * the locale from the environment and falls back to the root order; if even that fails, no
 * collator is kept. compare and sortKey then fall back to plain byte order, and both fallbacks
 * agree with each other.
 */
#include "platform/foundation/Collation.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include "platform/foundation/Bundle.h"

namespace platform {

struct Collator::State {
    std::unique_ptr<icu::Collator> collator;
};

Collator::Collator(std::unique_ptr<State> state) : state_(std::move(state)) {}
Collator::~Collator() = default;

std::unique_ptr<Collator> Collator::forCurrentLocale() {
    const std::string localeName = Bundle::localeFromEnvironment({"LC_ALL", "LC_COLLATE", "LANG"});
    const icu::Locale locale = localeName.empty() ? icu::Locale::getRoot() : icu::Locale(localeName.c_str());
    auto state = std::make_unique<State>();
    UErrorCode status = U_ZERO_ERROR;
    state->collator.reset(icu::Collator::createInstance(locale, status));
    // An unknown or failing locale is retried once with the root locale.
    if (U_FAILURE(status) || !state->collator) {
        status = U_ZERO_ERROR;
        state->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) state->collator.reset();
    }
    return std::unique_ptr<Collator>(new Collator(std::move(state)));
}

int Collator::compare(std::string_view a, std::string_view b) const {
    // Byte order keeps the comparison total when there is no collator.
    if (!state_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = state_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    // UCollationResult is reduced to -1, 0 or 1.
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string Collator::sortKey(std::string_view text) const {
    // With no collator the key is the text itself, whose byte comparison matches compare's
    // fallback.
    if (!state_->collator) return std::string(text);
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string key(64, '\0');
    // getSortKey returns the length it needs, trailing zero included. A short text fits in the
    // first 64 bytes; a text needing 100 gets a 100-byte buffer and a second call, then loses its
    // last byte, leaving 99.
    int32_t length = state_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                  static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = state_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The key ends with a zero byte that plain comparison does not need.
    key.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
    return key;
}

}  // namespace platform
