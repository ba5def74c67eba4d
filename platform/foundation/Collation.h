#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Compares texts as the user's language orders them (ICU collation of the locale named by LC_ALL,
// LC_COLLATE or LANG; the root order when none is set or it is unknown). Main thread only.
class Collator {
public:
    static std::unique_ptr<Collator> forCurrentLocale();
    ~Collator();

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // Bytes whose plain comparison gives the same order as compare(), for sorting many texts.
    std::string sortKey(std::string_view text) const;

private:
    struct State;
    explicit Collator(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
