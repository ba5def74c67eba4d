#pragma once

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/model/VNDefine.h"
#include "overlay/views/VNOverlayView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Workspace.h"
#include "platform/ui/EventMonitor.h"

namespace vntest {

// Fresh shared state for one overlay test, and fresh again when it ends: an application loader that
// scans the folders the environment names now and user defaults read from the configuration folder
// it names now (so declare this after the fixture that sets the environment), a layout store with
// nothing in memory, the layout numbers at their start values, a workspace that opens for real with
// nothing recorded, and no event monitors (a press left held by a test keeps its monitor). The
// first-show guide counts as seen, so that it covers no grid; a test of the guide clears the key.
class OverlayTestState {
public:
    OverlayTestState() {
        reset();
        platform::UserDefaults::standard().set(VNOverlayView::kLaunchGuideShownKey, true);
    }
    ~OverlayTestState() { reset(); }
    OverlayTestState(const OverlayTestState&) = delete;
    OverlayTestState& operator=(const OverlayTestState&) = delete;

private:
    static void reset() {
        VNAppLoader::resetSharedForTesting();
        VNLayoutStorage::resetSharedForTesting();
        VNLayoutMetrics::resetSharedForTesting();
        platform::UserDefaults::resetStandardForTesting();
        platform::Workspace::shared().resetForTesting();
        platform::EventMonitor::removeAllForTesting();
    }
};

}  // namespace vntest
