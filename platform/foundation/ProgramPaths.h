#pragma once

#include <string>

namespace platform {

// Where the running program finds its read-only data (its resources folder, derived tables).
//
// An installed program looks in the data folder of its own installation, found from its own folder
// the way the build laid the installation out. A program that runs from the build tree looks in the
// build tree's data folder, and takes its resources from the source tree it was built from. An
// installed program never uses the build's folders: on the machine it runs on they may be missing,
// or hold another version.
struct ProgramPaths {
    std::string programFolder;    // the running program's folder
    std::string installedData;    // the data folder, relative to `programFolder` once installed
    std::string buildTree;        // the build tree's root
    std::string buildData;        // the build tree's data folder
    std::string sourceResources;  // the source tree's resources folder

    // This process's paths: its own folder and the build's settings.
    static const ProgramPaths& current();

    // Whether `programFolder` lies inside `buildTree`.
    bool runsFromBuildTree() const;
    std::string dataFolder() const;
    // "<data folder>/resources" when that is a folder; else, in the build tree, the source resources;
    // else "<data folder>/resources" all the same, which then reads as empty.
    std::string resourcesFolder() const;
};

}  // namespace platform
