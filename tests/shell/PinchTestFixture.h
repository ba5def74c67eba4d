#pragma once

#include <linux/input.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/Accessibility.h"
#include "platform/services/GestureEventTap.h"
#include "platform/services/TouchpadSource.h"
#include "platform/ui/Alert.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "tests/shell/ShellTestFixture.h"
#include "tests/support/TempDir.h"

namespace vntest {

// A launcher profile with a stand-in touchpad whose axes run 0...10000 and a pinch manager whose
// printed lines are kept. Fingers are laid out around a centre: four at the ends of a cross of
// half-width r and, for a fifth, one at the centre, so the mean distance is r (four fingers) or
// 0.8 r (five), in device units over 10000.
class PinchTest : public ShellTest {
protected:
    static constexpr int kAxis = 10000;
    static constexpr double kTick = VNPinchGestureManager::kReleaseAnimationInterval;

    void SetUp() override {
        ShellTest::SetUp();
        source().resetForTesting();
        source().setInputDirectoryForTesting(noDevices.str());
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::EventTap::setCreationFailsForTesting(false);
        pinch().setOutputForTesting(&printed);
    }

    void TearDown() override {
        platform::Alert::closeAllForTesting();
        VNPinchGestureManager::resetSharedForTesting();
        source().resetForTesting();
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::EventTap::setCreationFailsForTesting(false);
        ShellTest::TearDown();
    }

    static platform::TouchpadSource& source() { return platform::TouchpadSource::shared(); }
    VNPinchGestureManager& pinch() { return VNPinchGestureManager::shared(); }

    // Stores the mode as the settings window would, without the prompt.
    void useMode(GestureMode mode) { pinch().setGestureMode(mode, false); }

    // Plugs in the stand-in touchpad and switches the pinch on with `mode`: the tap is made at once.
    void plugInAndUse(GestureMode mode) {
        pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
        useMode(mode);
        ASSERT_NE(pinch().gestureEventTap(), nullptr);
        printed.str("");
    }

    // One report of `count` fingers around `centre` (device units), through the touchpad.
    void fingers(int count, int r, int cx = kAxis / 2, int cy = kAxis / 2) {
        const int offsets[5][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}, {0, 0}};
        std::vector<platform::RawInputEvent> events;
        for (int s = 0; s < 10; ++s) {
            const bool down = s < count;
            const bool was = active.count(s) != 0;
            if (!down && !was) continue;
            events.push_back({EV_ABS, ABS_MT_SLOT, s});
            if (!down) {
                events.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
                active.erase(s);
                continue;
            }
            if (!was) {
                events.push_back({EV_ABS, ABS_MT_TRACKING_ID, nextTrackingId++});
                active[s] = true;
            }
            events.push_back({EV_ABS, ABS_MT_POSITION_X, cx + offsets[s % 5][0]});
            events.push_back({EV_ABS, ABS_MT_POSITION_Y, cy + offsets[s % 5][1]});
        }
        events.push_back({EV_SYN, SYN_REPORT, 0});
        source().feedForTesting(pad, events);
    }
    void lift() { fingers(0, 0); }

    // Release-animation ticks until it stops (at most `limit`); how many ran.
    int runReleaseAnimation(int limit = 100) {
        int ticks = 0;
        while (pinch().releaseAnimationTimer() && ticks < limit) {
            platform::RunLoop::main().advance(kTick);
            ++ticks;
        }
        platform::RunLoop::main().runUntilIdle();
        return ticks;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(printed.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    // The printed lines that are not the tap's diagnostic mirror.
    std::vector<std::string> progressLines() const {
        std::vector<std::string> result;
        for (const auto& line : lines()) {
            if (line.rfind("gesture ", 0) != 0 && line.rfind("reset ", 0) != 0) result.push_back(line);
        }
        return result;
    }

    static platform::Event magnify(uint32_t momentumPhase) {
        platform::Event event;
        event.type = platform::EventType::Magnify;
        event.momentumPhase = momentumPhase;
        return event;
    }

    double windowAlpha() const { return overlay().overlayWindow ? overlay().overlayWindow->alpha() : -1; }

    TempDir noDevices;
    std::ostringstream printed;
    int pad = 0;
    std::map<int, bool> active;
    int nextTrackingId = 1;
};

}  // namespace vntest
