/*
 * Keeps a process-wide list of screens. The list is loaded from the environment on first query, or
 * set by setScreens(). replaceScreens() reuses Screen objects by display id, so their identity
 * survives changes, and reports whether anything changed. Observers are told by a task posted to
 * the main run loop. parse() reads comma-separated "WxH" entries, each with an optional origin.
 */
#include "platform/ui/Screen.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Observer tokens start at 1 and only ever increase, so none is reused.
struct Registry {
    bool loaded = false;
    std::vector<ScreenRef> screens;
    std::map<uint64_t, std::function<void()>> observers;
    uint64_t nextToken = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The primary screen is found by its origin alone.
bool isPrimaryFrame(const Rect& frame) { return frame.origin.x == 0 && frame.origin.y == 0; }

// A number with an optional sign, read up to the first character that is not part of it.
bool readNumber(const std::string& text, size_t& pos, double& out, bool allowSign) {
    size_t start = pos;
    if (allowSign && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.')) {
        ++pos;
    }
    // An empty number, or a sign with nothing after it, fails.
    if (pos == start || (allowSign && pos == start + 1)) {
        return false;
    }
    // The '+' is skipped before from_chars, which accepts a leading '-' but not a '+'.
    const char* first = text.data() + start + (text[start] == '+' ? 1 : 0);
    auto result = std::from_chars(first, text.data() + pos, out);
    // The parse must use every scanned character, so "1.2.3" fails because from_chars stops after
    // "1.2".
    return result.ec == std::errc() && result.ptr == text.data() + pos && std::isfinite(out);
}

// Example: "1920x1080+1440-180" gives width 1920, height 1080, x +1440 and y -180.
// "1920x1080+1440" fails because y is missing, and with no origin at all the origin is (0, 0).
std::optional<Rect> parseEntry(const std::string& entry) {
    size_t pos = 0;
    double width = 0, height = 0, x = 0, y = 0;
    if (!readNumber(entry, pos, width, false) || pos >= entry.size() || (entry[pos] != 'x' && entry[pos] != 'X')) {
        return std::nullopt;
    }
    ++pos;
    if (!readNumber(entry, pos, height, false)) {
        return std::nullopt;
    }
    if (pos < entry.size()) {
        if (entry[pos] != '+' && entry[pos] != '-') {
            return std::nullopt;
        }
        if (!readNumber(entry, pos, x, true) || pos >= entry.size() || !readNumber(entry, pos, y, true)) {
            return std::nullopt;
        }
        if (pos != entry.size()) {
            return std::nullopt;
        }
    }
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return Rect{x, y, width, height};
}

// Only spaces and tabs are trimmed.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::vector<ScreenDescription> environmentScreens() {
    const std::vector<ScreenDescription> fallback{{1, {0, 0, Screen::kDefaultWidth, Screen::kDefaultHeight}, 1}};
    const char* value = std::getenv(Screen::kEnvironmentVariable);
    if (!value || !*value) {
        return fallback;
    }
    std::vector<std::string> errors;
    auto parsed = Screen::parse(value, &errors);
    for (const auto& bad : errors) {
        std::fprintf(stderr, "%s: ignoring screen entry \"%s\"\n", Screen::kEnvironmentVariable, bad.c_str());
    }
    // Bad entries are reported even when other entries parse; the default is used only when none
    // are usable.
    return parsed ? *parsed : fallback;
}


void notifyObservers() {
    // The notification is posted, so observers run on a later turn rather than inside
    // setScreens().
    RunLoop::main().post([] {
        // Copy first: an observer may add or remove observers.
        std::vector<uint64_t> tokens;
        for (const auto& [token, _] : registry().observers) {
            tokens.push_back(token);
        }
        for (uint64_t token : tokens) {
            auto it = registry().observers.find(token);
            if (it != registry().observers.end()) {
                // The function is copied so that an observer removing itself does not destroy the
                // callable while it runs.
                auto observer = it->second;
                observer();
            }
        }
    });
}

}  // namespace

// A scale of zero or less becomes 1. The visible frame equals the frame until update() subtracts
// the menu bar.
Screen::Screen(const ScreenDescription& description)
    : displayId_(description.displayId),
      frame_(description.frame),
      visibleFrame_(description.frame),
      backingScaleFactor_(description.backingScaleFactor > 0 ? description.backingScaleFactor : 1) {}

void Screen::update(const ScreenDescription& description, bool isPrimary) {
    frame_ = description.frame;
    backingScaleFactor_ = description.backingScaleFactor > 0 ? description.backingScaleFactor : 1;
    visibleFrame_ = frame_;
    // Example: a 1440 x 900 primary screen gets a visible height of 876. With y growing upward,
    // the strip removed is at the top.
    if (isPrimary && frame_.size.height > kMenuBarHeight) {
        visibleFrame_.size.height -= kMenuBarHeight;
    }
}

std::vector<ScreenRef> Screen::screens() {
    ensureLoaded();
    return registry().screens;
}

ScreenRef Screen::primaryScreen() {
    ensureLoaded();
    const auto& all = registry().screens;
    for (const auto& screen : all) {
        if (isPrimaryFrame(screen->frame())) {
            return screen;
        }
    }
    // An empty list gives null.
    return all.empty() ? nullptr : all.front();
}

ScreenRef Screen::mainScreen() {
    if (auto key = Window::keyWindow()) {
        if (auto screen = key->screen()) {
            return screen;
        }
    }
    return primaryScreen();
}

void Screen::setScreens(const std::vector<ScreenDescription>& descriptions) {
    // Marking the list loaded first stops ensureLoaded() from replacing it later with the
    // environment's list.
    registry().loaded = true;
    if (replaceScreens(descriptions)) {
        notifyObservers();
    }
}

bool Screen::replaceScreens(const std::vector<ScreenDescription>& descriptions) {
    Registry& r = registry();
    std::vector<ScreenRef> next;
    // A change is a different count, a new id, a new frame or scale, or a screen in a different
    // position.
    bool changed = descriptions.size() != r.screens.size();
    for (size_t i = 0; i < descriptions.size(); ++i) {
        const auto& d = descriptions[i];
        ScreenRef screen;
        for (const auto& old : r.screens) {
            if (old->displayId_ == d.displayId) {
                screen = old;
                break;
            }
        }
        if (!screen) {
            screen = std::make_shared<Screen>(d);
            changed = true;
        } else if (screen->frame_ != d.frame || screen->backingScaleFactor_ != d.backingScaleFactor) {
            changed = true;
        }
        // This catches a reordered list whose screens are otherwise unchanged.
        if (!changed && (i >= r.screens.size() || r.screens[i] != screen)) {
            changed = true;
        }
        // Every screen is updated, so its primary status and visible frame follow its current
        // origin.
        screen->update(d, isPrimaryFrame(d.frame));
        next.push_back(screen);
    }
    r.screens = std::move(next);
    return changed;
}

// Observers stay registered; the next query reads the environment again.
void Screen::resetForTesting() {
    Registry& r = registry();
    r.screens.clear();
    r.loaded = false;
}

std::optional<std::vector<ScreenDescription>> Screen::parse(const std::string& text, std::vector<std::string>* errors) {
    std::vector<ScreenDescription> result;
    size_t start = 0;
    // Using `<=` lets the text after the last comma form an entry; empty entries are skipped
    // silently.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string entry = trimmed(text.substr(start, comma - start));
        if (!entry.empty()) {
            if (auto frame = parseEntry(entry)) {
                // Ids follow the order of accepted entries, so "1440x900,bad,800x600" gives ids 1
                // and 2 with "bad" reported.
                result.push_back({static_cast<uint32_t>(result.size() + 1), *frame, 1});
            } else if (errors) {
                errors->push_back(entry);
            }
        }
        start = comma + 1;
    }
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

void Screen::ensureLoaded() {
    if (!registry().loaded) {
        registry().loaded = true;
        // The change result is ignored, so no observer hears of this first list.
        replaceScreens(environmentScreens());
    }
}

uint64_t Screen::addScreensChangedObserver(std::function<void()> observer) {
    const uint64_t token = registry().nextToken++;
    registry().observers[token] = std::move(observer);
    return token;
}

void Screen::removeScreensChangedObserver(uint64_t token) { registry().observers.erase(token); }

}  // namespace platform
