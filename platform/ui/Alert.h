#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Image.h"
#include "platform/ui/Window.h"

namespace platform {

class Button;
class ImageView;
class Label;
class PanelShadow;

// A small window that tells the user something and asks for one choice: a bold message, an
// informative text below it and a row of buttons at the bottom right. The first button added is the
// default one (Return chooses it) and sits rightmost; Escape chooses the second button when there is
// one (the usual place of a cancelling button), else the default. An alert with no buttons gets a
// single "OK". It takes the desktop's light or dark colours when shown; a border, a shadowed bottom
// edge and the soft shadow it casts on the program's windows behind it set it apart from them.
//
// show() does not block: the answer arrives through the completion, once, on the main loop, after the
// window has closed. The alert keeps itself alive while it is shown, so a caller may drop its own
// reference. Headless, the window is painted to a PNG like every other window.
class Alert : public std::enable_shared_from_this<Alert> {
public:
    // The answers, by the position of the button in the order added.
    static constexpr int kFirstButtonReturn = 1000;
    static constexpr int kSecondButtonReturn = 1001;
    static constexpr int kThirdButtonReturn = 1002;

    // The usual width; an alert whose buttons need more grows to fit them.
    static constexpr double kWidth = 420;
    static constexpr double kPadding = 20;
    static constexpr double kTextGap = 8;
    static constexpr double kButtonHeight = 28;
    static constexpr double kButtonMinWidth = 88;
    static constexpr double kButtonGap = 10;
    static constexpr double kMessageFontSize = 14;
    static constexpr double kInformativeFontSize = 12;
    static constexpr double kIconSide = 48;
    static constexpr double kIconGap = 16;

    static std::shared_ptr<Alert> make();

    std::string messageText;
    std::string informativeText;
    // Shown at the top left; unset, the application's icon is (Application::applicationIconImage).
    ImageRef icon;

    // Adds a button; its answer is kFirstButtonReturn plus its position.
    std::shared_ptr<Button> addButton(const std::string& title);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    // Lays the window out, centres it and orders it front; `completion` hears the chosen answer.
    // A second show() while the alert is up only brings it forward.
    void show(std::function<void(int response)> completion);
    bool isShown() const { return shown_; }

    // Chooses as a click on the button at `index` would (out-of-range indices do nothing).
    void choose(size_t index);
    // Return and Escape, as a key press on the window would.
    void chooseDefault();
    void cancel();

    // Null until show() lays it out.
    const std::shared_ptr<Window>& window() const { return window_; }
    // Alerts shown and not yet answered, oldest first.
    static std::vector<std::shared_ptr<Alert>> shownAlerts();
    // Whether `window` is the window of an alert that is waiting for its answer.
    static bool isShownAlertWindow(const Window& window);
    // Closes every shown alert without answering; for tests that must leave nothing behind.
    static void closeAllForTesting();

    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;
    ~Alert();

private:
    Alert() = default;
    void layOut();
    void finish(int response);

    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Window> window_;
    // After the window: it goes first.
    std::unique_ptr<PanelShadow> shadow_;
    std::shared_ptr<Label> messageLabel_;
    std::shared_ptr<Label> informativeLabel_;
    std::shared_ptr<ImageView> iconView_;
    std::function<void(int)> completion_;
    bool shown_ = false;
};

}  // namespace platform
