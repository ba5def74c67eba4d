#pragma once

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/VNArrangement.h"
#include "overlay/VNDefine.h"

namespace vntest {

// Catalogue objects of one test, in place of the shared ones while it lives: an application loader
// that scans the folders the environment names now (so declare it after the fixture that sets the
// environment), a layout store with nothing in memory, and the layout numbers at their start values.
class OverlayCatalogue {
public:
    OverlayCatalogue() : loader(VNAppLoader::defaultSearchPaths()), arrangement(loader, storage) {
        VNLayoutMetrics::shared() = VNLayoutMetrics{};
        VNArrangement::setSharedForTesting(&arrangement);
    }
    ~OverlayCatalogue() {
        VNArrangement::setSharedForTesting(nullptr);
        VNLayoutMetrics::shared() = VNLayoutMetrics{};
    }
    OverlayCatalogue(const OverlayCatalogue&) = delete;
    OverlayCatalogue& operator=(const OverlayCatalogue&) = delete;

    VNAppLoader loader;
    VNLayoutStorage storage;
    VNArrangement arrangement;
};

}  // namespace vntest
