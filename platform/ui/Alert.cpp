/*
 * Builds alert windows on demand and answers through a completion. show() lays out a fresh window
 * and registers the alert in a static list, which keeps it alive until it is answered. A button
 * click, Return, Escape or choose() all end in finish(), which takes the alert off that list and
 * posts the answer to the main run loop. The window reaches the alert only through a weak pointer,
 * and button actions do too.
 */
#include "platform/ui/Alert.h"

#include <algorithm>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanelShadow.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

constexpr const char* kDefaultButtonTitle = "OK";
// Room left and right of a button's title inside its bezel.
constexpr double kButtonTitlePadding = 28;

// Holds strong references, which is what keeps an alert alive while shown after its caller drops
// theirs.
std::vector<std::shared_ptr<Alert>>& shownList() {
    static std::vector<std::shared_ptr<Alert>> list;
    return list;
}

// The alert's window answers Return and Escape itself; every other key goes the usual way.
class AlertWindow : public Window {
public:
    AlertWindow(const Rect& frame, std::weak_ptr<Alert> alert)
        : Window(frame, windowstyle::kTitled), alert_(std::move(alert)) {}

    void keyDown(const Event& event) override {
        auto alert = alert_.lock();
        if (alert && (event.keyCode == keycode::kReturn || event.keyCode == keycode::kKeypadEnter)) {
            alert->chooseDefault();
        } else if (alert && event.keyCode == keycode::kEscape) {
            alert->cancel();
        } else {
            Window::keyDown(event);
        }
    }
    bool canBecomeKeyWindow() const override { return true; }

private:
    // Weak because the alert owns this window through window_; a strong pointer back would keep
    // both alive forever. Once the alert is gone, keys take the usual path.
    std::weak_ptr<Alert> alert_;
};

}  // namespace

// The constructor is private, so make_shared cannot reach it. The alert must be owned by a
// shared_ptr before weak_from_this or shared_from_this are used.
std::shared_ptr<Alert> Alert::make() { return std::shared_ptr<Alert>(new Alert()); }

Alert::~Alert() {
    if (window_) {
        window_->close();
    }
}

std::shared_ptr<Button> Alert::addButton(const std::string& title) {
    // Taken before the push, so the first button answers 1000 and the second 1001.
    const int response = kFirstButtonReturn + static_cast<int>(buttons_.size());
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    button->setFont(Font::system(13));
    button->setDefaultButton(buttons_.empty());
    // The button is owned by the alert, so the action holds it weakly to avoid an ownership cycle.
    button->onAction = [weak = weak_from_this(), response](Button&) {
        if (auto self = weak.lock()) {
            self->finish(response);
        }
    };
    buttons_.push_back(button);
    return button;
}

// A copy, so callers can iterate it while finish() removes alerts from the list.
std::vector<std::shared_ptr<Alert>> Alert::shownAlerts() { return shownList(); }

bool Alert::isShownAlertWindow(const Window& window) {
    for (const auto& alert : shownList()) {
        if (alert->window_.get() == &window) {
            return true;
        }
    }
    return false;
}

void Alert::closeAllForTesting() {
    // The moved-out copy keeps each alert alive through the loop. Clearing the completion ensures
    // no answer is ever delivered.
    auto list = std::move(shownList());
    shownList().clear();
    for (const auto& alert : list) {
        alert->shown_ = false;
        alert->completion_ = nullptr;
        alert->window_->close();
    }
}

void Alert::show(std::function<void(int response)> completion) {
    if (shown_) {
        window_->makeKeyAndOrderFront();
        return;
    }
    if (buttons_.empty()) {
        // Added before layOut so the default button is measured and placed like any other.
        addButton(kDefaultButtonTitle);
    }
    completion_ = std::move(completion);
    layOut();
    shown_ = true;
    // Registered only after layOut, so every alert on the list has a window.
    shownList().push_back(shared_from_this());
    window_->center();
    Application::shared().activate(true);
    window_->makeKeyAndOrderFront();
}

void Alert::layOut() {
    // Buttons are measured first: when their row is wider than the usual alert, the alert widens so
    // that no title is cut off.
    std::vector<double> buttonWidths;
    double buttonsWidth = 0;
    for (const auto& button : buttons_) {
        Label measure(button->title());
        measure.setFont(button->font());
        // Example: buttons of 88 and 100 give a row of 88 + 100 + 10 = 198; adding 2 × 20 makes
        // 238, so the width stays 420.
        buttonWidths.push_back(std::max(kButtonMinWidth, measure.fittingSize().width + kButtonTitlePadding));
        buttonsWidth += buttonWidths.back() + (buttonWidths.size() > 1 ? kButtonGap : 0);
    }
    const double alertWidth = std::max(kWidth, buttonsWidth + 2 * kPadding);
    // The program's icon stands at the top left, the texts to its right.
    const ImageRef iconImage = icon ? icon : Application::shared().applicationIconImage();
    const double textLeft = kPadding + (iconImage ? kIconSide + kIconGap : 0);
    // With an icon: 420 - (20 + 48 + 16) - 20 = 316.
    const double textWidth = alertWidth - textLeft - kPadding;
    const PanelColors colors = PanelColors::current();

    messageLabel_ = Label::wrapping(messageText);
    messageLabel_->setFont(Font::system(kMessageFontSize, Font::kBold));
    messageLabel_->setTextColor(colors.text);
    // Gives the wrapping label its width first, so fittingSize measures the height of the wrapped
    // text.
    messageLabel_->setFrame({0, 0, textWidth, 0});
    const double messageHeight = messageText.empty() ? 0 : messageLabel_->fittingSize().height;

    informativeLabel_ = Label::wrapping(informativeText);
    informativeLabel_->setFont(Font::system(kInformativeFontSize));
    informativeLabel_->setTextColor(colors.secondaryText);
    informativeLabel_->setFrame({0, 0, textWidth, 0});
    const double informativeHeight = informativeText.empty() ? 0 : informativeLabel_->fittingSize().height;

    const double gap = (messageHeight > 0 && informativeHeight > 0) ? kTextGap : 0;
    // Example: a 17-high message alone has no gap. The icon raises the text height to 48, giving a
    // total height of 20 + 48 + 20 + 28 + 20 = 136.
    const double textHeight = std::max(messageHeight + gap + informativeHeight, iconImage ? kIconSide : 0.0);
    const double height = kPadding + textHeight + kPadding + kButtonHeight + kPadding;

    // Each show builds a new window, so any shadow made for an earlier window is dropped before
    // that window is replaced.
    shadow_.reset();
    window_ = std::make_shared<AlertWindow>(Rect{0, 0, alertWidth, height}, weak_from_this());
    window_->setTitle(messageText);
    window_->setLevel(windowlevel::kFloating);
    window_->setBackgroundColor(colors.background);
    window_->setReleasedWhenClosed(false);
    auto content = std::make_shared<View>(Rect{0, 0, alertWidth, height});
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor(colors.background);
    window_->setContentView(content);

    // y grows upwards: the message at the top, the buttons along the bottom.
    double top = height - kPadding;
    if (iconImage) {
        iconView_ = std::make_shared<ImageView>(Rect{kPadding, top - kIconSide, kIconSide, kIconSide});
        iconView_->setImage(iconImage);
        iconView_->setImageScaling(ImageScaling::ProportionallyUpOrDown);
        content->addSubview(iconView_);
    }
    messageLabel_->setFrame({textLeft, top - messageHeight, textWidth, messageHeight});
    messageLabel_->setHidden(messageHeight == 0);
    content->addSubview(messageLabel_);
    top -= messageHeight + gap;
    informativeLabel_->setFrame({textLeft, top - informativeHeight, textWidth, informativeHeight});
    informativeLabel_->setHidden(informativeHeight == 0);
    content->addSubview(informativeLabel_);

    // The first button is rightmost; the others follow it to the left.
    double right = alertWidth - kPadding;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const auto& button = buttons_[i];
        const double width = buttonWidths[i];
        // Example: the first button of width 88 starts at 400 - 88 = 312, and the next one ends at
        // 302.
        button->setFrame({right - width, kPadding, width, kButtonHeight});
        content->addSubview(button);
        right -= width + kButtonGap;
    }
    decoratePanel(*content, colors, 0);
    shadow_ = std::make_unique<PanelShadow>(*window_, colors.background, 0);
}

void Alert::choose(size_t index) {
    if (index < buttons_.size()) {
        finish(kFirstButtonReturn + static_cast<int>(index));
    }
}

void Alert::chooseDefault() { choose(0); }

// With one button, Escape answers 1000; with two or more, it answers 1001.
void Alert::cancel() { choose(buttons_.size() > 1 ? 1 : 0); }

void Alert::finish(int response) {
    // Only the first choice counts; later clicks or keys after the answer do nothing.
    if (!shown_) {
        return;
    }
    shown_ = false;
    window_->close();
    auto completion = std::move(completion_);
    completion_ = nullptr;
    // The posted task holds this alert, keeping it alive until the completion has run, even after
    // it leaves the list.
    auto self = shared_from_this();
    auto& list = shownList();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // The answer comes on the next turn, so the completion may show another alert or drop this one.
    RunLoop::main().post([self, completion = std::move(completion), response] {
        if (completion) {
            completion(response);
        }
    });
}

}  // namespace platform
