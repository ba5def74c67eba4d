/*
 * Writes PNG pictures of windows as a screenless machine would show them. install creates one
 * process-wide instance and registers a Window observer. Each window that is ordered in gets a
 * picture posted for the next run-loop turn and joins a watch list. A repeating timer polls that
 * list, and a window whose animations have just stopped gets another picture. Each window number
 * keeps its own Painter, so text, image and backdrop caches carry over between that window's
 * pictures, and its own counter for file names. The static callbacks look the display up through
 * shared() on every call, so after uninstall they find null and do nothing.
 */
#include "platform/paint/SnapshotDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/paint/Painter.h"
#include "platform/paint/TextDrawing.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The single instance lives in a function-local static. install replaces it and uninstall empties
// it.
std::unique_ptr<SnapshotDisplay>& sharedDisplay() {
    static std::unique_ptr<SnapshotDisplay> display;
    return display;
}

}  // namespace

SnapshotDisplay::SnapshotDisplay(std::string directory, std::ostream* out)
    : directory_(std::move(directory)), out_(out) {}

SnapshotDisplay::~SnapshotDisplay() = default;

bool SnapshotDisplay::installFromEnvironment() {
    const char* directory = std::getenv(kEnvironmentVariable);
    // An unset or empty variable leaves the display uninstalled, and the text measurer is not
    // installed either.
    if (!directory || !*directory) return false;
    install(directory, &std::cout);
    return true;
}

SnapshotDisplay& SnapshotDisplay::install(const std::string& directory, std::ostream* out) {
    // Layout measures text from now on exactly as the pictures will draw it.
    textdrawing::installTextMeasurer();
    auto& display = sharedDisplay();
    // Installing again destroys the previous display together with its painters, watch list, timer
    // and sequence counters, so file numbering restarts at 1.
    display.reset(new SnapshotDisplay(directory, out));
    // The observer fetches the display when it is called rather than capturing it, so a later
    // install or uninstall is seen by windows shown afterwards.
    Window::setOrderedInObserver([](Window& window) {
        if (SnapshotDisplay* shown = shared()) shown->windowOrderedIn(window);
    });
    return *display;
}

void SnapshotDisplay::uninstall() {
    // The observer is cleared first. Posted snapshots and timer ticks still pending find shared()
    // null afterwards and return.
    Window::setOrderedInObserver(nullptr);
    sharedDisplay().reset();
}

SnapshotDisplay* SnapshotDisplay::shared() { return sharedDisplay().get(); }

Painter& SnapshotDisplay::painterFor(int windowNumber) {
    // operator[] inserts an empty slot for an unknown number, which is then filled, so each window
    // number has one painter until forgetWindow erases it.
    auto& painter = painters_[windowNumber];
    if (!painter) painter = std::make_unique<Painter>();
    return *painter;
}

void SnapshotDisplay::forgetWindow(int windowNumber) { painters_.erase(windowNumber); }

void SnapshotDisplay::windowOrderedIn(Window& window) {
    const int number = window.windowNumber();
    // A new show blurs its backdrop afresh, once; every frame of the show reuses it.
    painterFor(number).forgetBackdrops();
    // The posted task holds only a weak reference. It takes no picture if by then the window is
    // gone or hidden, or the display has been uninstalled.
    std::weak_ptr<Window> weak = window.weak_from_this();
    RunLoop::main().post([weak] {
        SnapshotDisplay* display = shared();
        auto window = weak.lock();
        if (!display || !window || !window->isVisible()) return;
        display->snapshot(*window);
    });

    // A window shown again updates its existing entry instead of adding a second. Its animating
    // flag is reset, so settle detection starts over for the new show.
    bool known = false;
    for (auto& watched : watched_) {
        if (watched.number == number) {
            watched.window = weak;
            watched.animating = false;
            known = true;
        }
    }
    if (!known) watched_.push_back({weak, number, false});
    // One timer serves every watched window. It is created only when none is running, for example
    // after checkSettled dropped it because the list had emptied.
    if (!timer_ || !timer_->isValid()) {
        timer_ = Timer::scheduledRepeating(
            kSettleCheckInterval,
            [] {
                if (SnapshotDisplay* display = shared()) display->checkSettled();
            },
            TimerMode::Common);
        timer_->setTolerance(kSettleCheckInterval / 2);
    }
}

// A window counts as settled at the first check where it no longer animates after animating at the
// previous check. A window that never animates gets only its ordered-in picture.
void SnapshotDisplay::checkSettled() {
    std::vector<std::shared_ptr<Window>> settled;
    for (auto it = watched_.begin(); it != watched_.end();) {
        auto window = it->window.lock();
        // Hidden windows leave the watch list. Only closed or destroyed ones also lose their
        // painter, so a window hidden and shown again keeps its caches. Sequence counters are
        // never erased.
        if (!window || !window->isVisible()) {
            if (!window || window->isClosed()) forgetWindow(it->number);
            it = watched_.erase(it);
            continue;
        }
        const bool animating = Painter::windowAnimates(*window);
        if (it->animating && !animating) settled.push_back(window);
        it->animating = animating;
        ++it;
    }
    for (const auto& window : settled) snapshot(*window);
    if (watched_.empty()) {
        timer_.reset();
    }
}

std::string SnapshotDisplay::snapshot(Window& window) {
    std::error_code error;
    // The folder is created on every picture, so one removed in the meantime comes back. A failure
    // is reported once per display; after that, failures return empty silently.
    std::filesystem::create_directories(directory_, error);
    if (error) {
        if (!reportedFolderError_) {
            std::cerr << "snapshot: cannot use folder " << directory_ << ": " << error.message() << std::endl;
            reportedFolderError_ = true;
        }
        return {};
    }
    const int number = window.windowNumber();
    // As many pixels as the window's screen shows, so a picture of a fine screen is as sharp as it.
    const auto screen = window.screen();
    // A missing screen or a non-positive factor falls back to 1. With a factor of 2, a window of
    // 400 x 300 points gives 800 x 600 pixels.
    const double scale = screen && screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1;
    SurfacePtr surface = painterFor(number).renderWindow(window, scale);
    if (!surface) return {};
    // The counter advances before writing, so a failed write leaves a gap. The first picture of
    // window 3 is window-3-1.png.
    const int sequence = ++sequence_[number];
    const std::string path = (std::filesystem::path(directory_) /
                              ("window-" + std::to_string(number) + "-" + std::to_string(sequence) + ".png"))
                                 .string();
    if (!Painter::writePNG(surface.get(), path)) {
        std::cerr << "snapshot: cannot write " << path << std::endl;
        return {};
    }
    written_.push_back(path);
    if (out_) *out_ << path << std::endl;
    return path;
}

}  // namespace platform
