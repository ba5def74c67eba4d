/*
 * Keeps one installed shell in a process-wide weak pointer: install replaces it, and installed
 * locks it on each call.
 */
#include "overlay/window/VNOverlayShell.h"

namespace {

std::weak_ptr<VNOverlayShell>& installedShell() {
    static auto* shell = new std::weak_ptr<VNOverlayShell>();
    return *shell;
}

}  // namespace

void VNOverlayShell::install(std::weak_ptr<VNOverlayShell> shell) { installedShell() = std::move(shell); }

std::shared_ptr<VNOverlayShell> VNOverlayShell::installed() { return installedShell().lock(); }
