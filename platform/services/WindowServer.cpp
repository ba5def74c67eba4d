#include "platform/services/WindowServer.h"

#include <mutex>

namespace platform {

namespace {

constexpr int32_t kOurConnection = 1;

struct State {
    std::mutex mutex;
    std::optional<std::vector<PropertyList>> windows;
    WindowCapture capture;
};

State& state() {
    static State* s = new State();
    return *s;
}

}  // namespace

std::optional<std::vector<PropertyList>> copyOnScreenWindowList() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().windows;
}

int32_t mainWindowServerConnection() {
    return kOurConnection;
}

std::optional<std::vector<ImageRef>> captureWindowList(int32_t connection, const std::vector<uint32_t>& windowNumbers,
                                                       uint32_t options) {
    WindowCapture capture;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        capture = state().capture;
    }
    if (!capture || connection != kOurConnection) {
        return std::nullopt;
    }
    return capture(windowNumbers, options);
}

void setWindowListForTesting(std::optional<std::vector<PropertyList>> windows) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().windows = std::move(windows);
}

void setWindowCaptureForTesting(WindowCapture capture) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().capture = std::move(capture);
}

}  // namespace platform
