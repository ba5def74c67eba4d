#pragma once

#include <functional>

#include "overlay/controllers/VNRebuildGate.h"

// Flights of tiles: `changes` animate through the animator proxies over `duration`, easing out, and
// the completion runs when the animation ends.
namespace VNFlight {

void animate(double duration, const std::function<void()>& changes, std::function<void()> completion = {});

// A flight that changes the grid, so rebuilds wait for it: the gate's work covers the flight and
// ends right after `landed` has run, or when the completion is dropped unrun.
void fly(VNRebuildGate::Work work, double duration, const std::function<void()>& changes,
         std::function<void()> landed);
void fly(VNRebuildGate& gate, double duration, const std::function<void()>& changes, std::function<void()> landed);

}  // namespace VNFlight
