#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vntest {

// A fresh folder under $TMPDIR, removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `contents` to `relative` (parent folders made as needed) and returns the full path.
    std::filesystem::path write(const std::string& relative, std::string_view contents) const;
    std::filesystem::path mkdir(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace vntest
