#pragma once

#include <string_view>

namespace platform::update {

// Orders two version strings.
//
// Each version is read as a run of dotted numbers ("1.10.2") followed by an optional textual rest
// ("b3", "-rc1", " beta"). The numbers compare component by component as integers, a missing
// component counting as 0, so "1.2" equals "1.2.0" and "1.10" is newer than "1.9". When the numbers
// are equal, the rest breaks the tie: a version without a rest is newer than one with a rest (a final
// release follows its betas), and two rests compare by the same rule applied to them (so "b10"
// follows "b9"), falling back to plain byte order for their text. Surrounding white space is ignored.
//
// Returns a negative number when `a` is older than `b`, 0 when they are the same, positive when newer.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace platform::update
