#pragma once

#include <string>

namespace platform {
class Bundle;
}

// The user-visible text for a localisation key: the current language's text, else the English text,
// else the key itself. Never fails.
std::string localizedText(const std::string& key);

// The same lookup over another bundle (tests, or a bundle opened on purpose).
std::string localizedText(const std::string& key, const platform::Bundle& bundle);

// The name a new folder starts with, in the current language.
std::string untitledFolderName();
