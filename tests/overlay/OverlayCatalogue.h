#pragma once

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/VNDefine.h"

namespace vntest {

// Fresh shared catalogue objects for one test, and again fresh ones when it ends: an application
// loader that scans the folders the environment names now (so declare this after the fixture that
// sets the environment), a layout store with nothing in memory, and the layout numbers at their start
// values.
class OverlayCatalogue {
public:
    OverlayCatalogue() { reset(); }
    ~OverlayCatalogue() { reset(); }
    OverlayCatalogue(const OverlayCatalogue&) = delete;
    OverlayCatalogue& operator=(const OverlayCatalogue&) = delete;

private:
    static void reset() {
        VNAppLoader::resetSharedForTesting();
        VNLayoutStorage::resetSharedForTesting();
        VNLayoutMetrics::resetSharedForTesting();
    }
};

}  // namespace vntest
