#include "overlay/model/VNDefine.h"

namespace {
// Constructed during static initialisation so that the numbers exist from program start, before
// any view asks for them.
VNLayoutMetrics gSharedLayoutMetrics;
}  // namespace

VNLayoutMetrics& VNLayoutMetrics::shared() {
    return gSharedLayoutMetrics;
}

void VNLayoutMetrics::resetSharedForTesting() { gSharedLayoutMetrics = VNLayoutMetrics{}; }
