/*
 * Holds the one installed display backend in a function-local static; installing null makes
 * current() answer null again.
 */
#include "platform/ui/DisplayBackend.h"

namespace platform {

namespace {

DisplayBackend*& installed() {
    static DisplayBackend* backend = nullptr;
    return backend;
}

}  // namespace

DisplayBackend* DisplayBackend::current() { return installed(); }

void DisplayBackend::install(DisplayBackend* backend) { installed() = backend; }

}  // namespace platform
