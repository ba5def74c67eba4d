#pragma once

#include <string>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "platform/services/DesktopEntry.h"

// The applications installed the Linux way, as catalogue entries: the shown desktop entries of every
// XDG applications folder (platform/services/DesktopEntry.h). `path` (and so `id`) is the entry's
// file; `name` its Name in the user's language, `englishName` the untranslated Name, and
// `pinyinSourceName` its Chinese Name (Name[zh_CN], else Name[zh], else the traditional
// Name[zh_TW] or Name[zh_HK]), else `name`. Keywords and GenericName are not names.
namespace VNDesktopApps {

// Every shown desktop application, the folders read as the environment names them now.
std::vector<VNAppInfo> scan();

// The desktop entry locales for the user's languages (VNAppLoader::userLocalizationFolders()) and
// the Chinese ones.
platform::DesktopEntryLocales locales();

// The identifier of the entry at `path`: its desktop file id without ".desktop".
std::string identifier(const std::string& path);

VNAppInfo appInfo(platform::DesktopEntry entry);

// What a tile shows for the entry at `path`: its Name in the user's language, else (an entry that is
// no longer shown) its file name without ".desktop".
std::string displayName(const std::string& path);

}  // namespace VNDesktopApps
