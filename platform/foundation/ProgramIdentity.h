#pragma once

#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// Who the running program is, for every name the platform gives to what it makes or says on the
// program's behalf: the settings file, the folder of the URL sockets, the autostart entry, the window
// class, the URLs that go to the launcher's socket, the user agent, texts that name the product.
//
// A program sets its identity once at start-up, before it uses any of those; the launcher reads its
// Info.plist, the trigger states its own. Two programs that must find each other's sockets share the
// folder name. Without one set, the program goes by its executable's name and claims no URL scheme.
struct ProgramIdentity {
    std::string name;              // the program, as its Info.plist's "CFBundleName" gives it
    std::string displayName;       // the product as users read it in texts and the autostart entry
    std::string bundleIdentifier;  // names the settings file
    std::string urlScheme;         // URLs of this scheme go to the launcher's socket; empty claims none
    std::string folderName;        // the product's folder in the user's runtime and config folders

    // From an Info dictionary: "CFBundleName", "CFBundleDisplayName" (else the name),
    // "CFBundleIdentifier", the first of "CFBundleURLTypes"' "CFBundleURLSchemes", and the folder
    // name made of the display name (lower case, words joined by "-"). A value the dictionary lacks
    // is taken from `fallback`.
    static ProgramIdentity fromInfoDictionary(const PropertyList& info, const ProgramIdentity& fallback);

    // The identity set by the program, else the one named after the executable.
    static ProgramIdentity current();
    static void setCurrent(ProgramIdentity identity);
    // Forgets the set identity, so `current()` is the executable's again.
    static void resetCurrent();

    // The identity of a program that says nothing of itself: named after `executableName`.
    static ProgramIdentity named(const std::string& executableName);

    // "<bundleIdentifier>.plist".
    std::string defaultsFileName() const;
    // "<name in lower case, words joined by "-">.desktop".
    std::string autostartFileName() const;

    // "VennicServer" -> "vennic-server", "My App" -> "my-app": lower case, a "-" where a word starts.
    static std::string folderNameFor(const std::string& name);

    bool operator==(const ProgramIdentity&) const = default;
};

}  // namespace platform
