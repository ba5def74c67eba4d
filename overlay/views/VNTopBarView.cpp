/*
 * Builds an overlay's top bar: a centred rounded search capsule holding a magnifier icon and a
 * borderless text field, and a gear button at the right with a small red badge over its corner
 * that starts hidden. Field and button events become the onSearchChanged, onSearchExit and
 * onGearTapped callbacks. While the field is being edited a repeating timer reads its live text
 * and reports it only when it differs from the last report. lastPolledSearchQuery is the shared
 * baseline for that comparison, so text-change notifications and polling do not report the same
 * text twice.
 */
#include "overlay/views/VNTopBarView.h"

#include <algorithm>

#include "catalogue/VNLocalizedText.h"
#include "platform/base/Color.h"
#include "platform/base/Weak.h"
#include "platform/services/SymbolImage.h"
#include "platform/ui/Layer.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr Color kCapsuleFill = Color::white(1, 0.12);
constexpr Color kCapsuleBorder = Color::white(1, 0.35);
constexpr double kCapsuleCornerRadius = 8;
constexpr Color kMagnifierTint = Color::white(1, 0.8);
constexpr Color kPlaceholderColor = Color::white(1, 0.7);
constexpr Color kBadgeRed = Color::rgb(1, 0.23, 0.19);
constexpr double kFieldFontSize = 16;
constexpr double kSymbolPointSize = 22;

}  // namespace

VNTopBarView::VNTopBarView(const Rect& frame)
    : platform::View(frame),
      searchContainer(std::make_shared<platform::View>()),
      searchIconView(std::make_shared<platform::ImageView>()),
      searchField(std::make_shared<platform::TextField>()),
      gearButton(std::make_shared<platform::Button>()),
      gearBadgeView(std::make_shared<platform::View>(Rect(0, 0, kBadgeSide, kBadgeSide))) {
    // Setup runs once every member exists, since it wires them together and lays them out.
    setupViews();
}

VNTopBarView::~VNTopBarView() {
    // The parts may outlive the bar for a moment (an editor still first responder): they report
    // nothing to it once it is gone.
    searchField->onEditingBegan = nullptr;
    searchField->onTextChanged = nullptr;
    searchField->onEditingEnded = nullptr;
    searchField->onCommand = nullptr;
    gearButton->onAction = nullptr;
}

void VNTopBarView::setupViews() {
    setWantsLayer(true);
    layer()->setBackgroundColor(Color::clear());

    searchContainer->setWantsLayer(true);
    searchContainer->layer()->setBackgroundColor(kCapsuleFill);
    searchContainer->layer()->setBorderColor(kCapsuleBorder);
    searchContainer->layer()->setBorderWidth(1);
    searchContainer->layer()->setCornerRadius(kCapsuleCornerRadius);
    addSubview(searchContainer);

    searchIconView->setImage(platform::SymbolImage::named("magnifyingglass", localizedText("search.accessibility"),
                                                          kSymbolPointSize));
    searchIconView->setAccessibilityDescription(localizedText("search.accessibility"));
    searchIconView->setContentTintColor(kMagnifierTint);
    searchIconView->setImageScaling(platform::ImageScaling::ProportionallyUpOrDown);
    searchContainer->addSubview(searchIconView);

    searchField->setPlaceholderString(localizedText("search.placeholder"));
    searchField->setPlaceholderColor(kPlaceholderColor);
    searchField->setBordered(false);
    searchField->setBezeled(false);
    searchField->setDrawsBackground(false);
    searchField->setShowsFocusRing(false);
    searchField->setFont(platform::Font::system(kFieldFontSize, platform::Font::kMedium));
    searchField->setTextColor(Color::whiteColor());
    searchField->setEditable(true);
    searchContainer->addSubview(searchField);

    gearButton->setBordered(false);
    gearButton->setImage(platform::SymbolImage::named("gearshape", localizedText("settings.accessibility"),
                                                      kSymbolPointSize));
    gearButton->setImageIsTemplate(true);
    gearButton->setContentTintColor(Color::whiteColor());
    gearButton->setToolTip(localizedText("settings.accessibility"));
    gearButton->setHidden(false);
    addSubview(gearButton);

    // Added after the gear, so the badge is drawn over its corner.
    gearBadgeView->setWantsLayer(true);
    // Half the side as radius makes the badge a circle.
    gearBadgeView->layer()->setCornerRadius(kBadgeSide / 2);
    gearBadgeView->layer()->setBackgroundColor(kBadgeRed);
    gearBadgeView->setHidden(true);
    addSubview(gearBadgeView);

    // The bar owns its parts; their closures are cleared when it goes.
    searchField->onEditingBegan = [this](platform::TextField&) {
        startLiveSearchPolling();
        reportSearchText();
    };
    searchField->onTextChanged = [this](platform::TextField&) { reportSearchText(); };
    searchField->onEditingEnded = [this](platform::TextField&) {
        // Dropping the timer ends polling; the next edit starts a new one.
        liveSearchPollTimer.reset();
    };
    searchField->onCommand = [this](platform::TextField&, const std::string& command) {
        // Only the cancel command is consumed, calling onSearchExit; any other command returns
        // false, unhandled here.
        if (command != "cancelOperation:") return false;
        if (onSearchExit) onSearchExit();
        return true;
    };
    gearButton->onAction = [this](platform::Button&) { gearTapped(); };
    // Lays the parts out once for the initial frame; resizeSubviews redoes it on resize.
    layout();
}

void VNTopBarView::resizeSubviews(platform::Size oldSize) {
    platform::View::resizeSubviews(oldSize);
    layout();
}

void VNTopBarView::layout() {
    const platform::Size size = bounds().size;
    // The capsule keeps 16 points clear on each side of the bar but is never wider than
    // kCapsuleMaxWidth.
    const double width = std::min(size.width - 32, kCapsuleMaxWidth);
    searchContainer->setFrame({(size.width - width) / 2, (size.height - kCapsuleHeight) / 2, width, kCapsuleHeight});
    searchIconView->setFrame({12, 6, 16, 16});
    // The field starts past the 16-wide icon at 12 with an 8-point gap, and stops 12 short of the
    // capsule's right edge.
    searchField->setFrame({36, 4, width - 36 - 12, 20});
    const Rect gear{size.width - kGearRightInset - kGearSide, (size.height - kGearSide) / 2 + kGearRaise, kGearSide,
                    kGearSide};
    gearButton->setFrame(gear);
    // The badge's origin sits kBadgeOverlap inside the gear's max-x, max-y corner, so it overlaps
    // that corner.
    gearBadgeView->setFrame({gear.maxX() - kBadgeOverlap, gear.maxY() - kBadgeOverlap, kBadgeSide, kBadgeSide});
}

void VNTopBarView::gearTapped() {
    if (onGearTapped) onGearTapped();
}

std::string VNTopBarView::currentSearchText() const {
    // While editing, the field editor holds the live text, which the field's own value may not
    // show yet.
    if (const platform::FieldEditor* editor = searchField->currentEditor()) return editor->string();
    return searchField->stringValue();
}

void VNTopBarView::reportSearchText() {
    // Setting the baseline here keeps the next poll from reporting the same text again.
    lastPolledSearchQuery = currentSearchText();
    if (onSearchChanged) onSearchChanged(lastPolledSearchQuery);
}

void VNTopBarView::startLiveSearchPolling() {
    // There is at most one timer per editing session.
    if (liveSearchPollTimer) return;
    lastPolledSearchQuery = currentSearchText();
    // The callback reaches the bar only through a weak reference taken from weakFrom.
    liveSearchPollTimer = platform::Timer::scheduledRepeating(
        kLiveSearchPollInterval,
        platform::weakly(platform::weakFrom(*this), [](VNTopBarView& self) { self.pollLiveSearchQuery(); }),
        platform::TimerMode::Common);
}

void VNTopBarView::pollLiveSearchQuery() {
    const std::string text = currentSearchText();
    // Unchanged text is not reported, so onSearchChanged fires once per distinct text.
    if (text == lastPolledSearchQuery) return;
    lastPolledSearchQuery = text;
    if (onSearchChanged) onSearchChanged(text);
}
