#pragma once

#include <string>
#include <utility>

// One installed application, copied by value into the overlay, the tiles and the search index.
// `id` is always equal to `path`; `englishName` and `pinyinSourceName` fall back to `name`.
struct VNAppInfo {
    std::string id;
    std::string name;
    std::string englishName;
    std::string pinyinSourceName;
    std::string path;

    VNAppInfo() = default;
    VNAppInfo(std::string name, std::string englishName, std::string pinyinSourceName, std::string path)
        : id(path),
          name(std::move(name)),
          englishName(std::move(englishName)),
          pinyinSourceName(std::move(pinyinSourceName)),
          path(std::move(path)) {}

    bool operator==(const VNAppInfo&) const = default;
};
