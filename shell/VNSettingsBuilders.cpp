// The construction of the settings window's content: the cards, their rows and the builders.
#include <algorithm>

#include "catalogue/VNLocalizedText.h"
#include "platform/base/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/SymbolImage.h"
#include "platform/services/ProgramIcon.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "shell/GestureMode.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNSettingsViews.h"
#include "shell/VNSettingsWindowController.h"

using namespace platform;

namespace {

constexpr double kRowInsetX = 14;
constexpr double kRowInsetY = 8;
constexpr double kBorderWidth = 0.8;
constexpr double kCardRadius = 12;
constexpr double kButtonRadius = 8;
constexpr double kIconBoxSide = 68;
constexpr double kIconInset = 8;

// Makes the view layer-backed with the given fill, a border of kBorderWidth (0.8) and the given
// corner radius; cards use 12, buttons and action rows use 8.
void styleLayer(View& view, Color background, Color border, double radius) {
    view.setWantsLayer(true);
    view.layer()->setBackgroundColor(background);
    view.layer()->setBorderColor(border);
    view.layer()->setBorderWidth(kBorderWidth);
    view.layer()->setCornerRadius(radius);
}

}  // namespace

// Low hugging and low compression resistance let the spacer take any spare width in a horizontal
// stack and give way first. This pushes the views after it to the far edge.
std::shared_ptr<View> VNSettingsWindowController::makeSpacer() {
    auto spacer = std::make_shared<View>();
    spacer->setContentHuggingPriority(layoutpriority::kDefaultLow, LayoutAxis::Horizontal);
    spacer->setCompressionResistancePriority(layoutpriority::kDefaultLow, LayoutAxis::Horizontal);
    return spacer;
}

std::shared_ptr<Label> VNSettingsWindowController::makeLabel(const std::string& text, double size, int weight,
                                                             bool secondary, bool wrapping) {
    // A wrapping label grows to several lines; a plain one stays on one line.
    auto label = wrapping ? Label::wrapping(text) : std::make_shared<Label>(text);
    label->setFont(Font::system(size, weight));
    // Colours come from appearance_, so buildContent must set it before any label is made.
    label->setTextColor(secondary ? appearance_->secondaryLabel() : appearance_->label());
    return label;
}

// The action is a member-function pointer called on this, so the controller must outlive every
// button it makes.
std::shared_ptr<Button> VNSettingsWindowController::makeButton(const std::string& title,
                                                               void (VNSettingsWindowController::*action)()) {
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    button->onAction = [this, action](Button&) { (this->*action)(); };
    return button;
}

// Returns the row and its switch, so the caller can keep the switch without searching the row. The
// spacer pushes the mini switch to the right edge.
std::pair<std::shared_ptr<View>, std::shared_ptr<Switch>> VNSettingsWindowController::makeSwitchRow(
    const std::string& title, bool isOn, void (VNSettingsWindowController::*action)(Switch&)) {
    auto label = makeLabel(title, 13, Font::kMedium, false);
    auto control = std::make_shared<Switch>();
    control->setControlSize(ControlSize::Mini);
    control->setOn(isOn);
    control->onAction = [this, action](Switch& sender) { (this->*action)(sender); };
    auto stack = StackView::make(StackOrientation::Horizontal, {label, makeSpacer(), control});
    stack->setAlignment(StackAlignment::Center);
    stack->setSpacing(12);
    return {stack, control};
}

// The whole row is clickable through an untitled, borderless button added after the icon stack and
// chevron. The returned label and button let the caller change the title or the identifier.
VNSettingsWindowController::ActionRow VNSettingsWindowController::makeActionRow(
    const std::string& title, const std::string& symbolName, void (VNSettingsWindowController::*action)()) {
    auto row = std::make_shared<VNActionRowView>();
    styleLayer(*row, appearance_->tone(0.055, 0.035), appearance_->tone(0.08, 0.06), kButtonRadius);
    row->setSizeConstraints(SizeConstraints::atLeast(0, VNActionRowView::kMinimumHeight));

    auto icon = std::make_shared<ImageView>();
    icon->setImage(drawnSymbolImage(symbolName, 14, appearance_->secondaryLabel()));
    icon->setAccessibilityDescription(title);
    icon->setAccessibilityIdentifier(symbolName);
    icon->setContentTintColor(appearance_->secondaryLabel());
    icon->setSizeConstraints(SizeConstraints::exactly(14, 14));
    auto label = makeLabel(title, 13, Font::kMedium, false);
    // The tag keeps makeLabelsSelectable from making this title selectable, so a click on it
    // reaches the row's button.
    label->setTag(nonSelectableButtonTitleTag);
    auto leading = StackView::make(StackOrientation::Horizontal, {icon, label});
    leading->setAlignment(StackAlignment::Center);
    leading->setSpacing(10);

    auto chevron = std::make_shared<ImageView>();
    chevron->setImage(drawnSymbolImage("chevron.right", 10, appearance_->tertiaryLabel()));
    chevron->setAccessibilityIdentifier("chevron.right");
    chevron->setContentTintColor(appearance_->tertiaryLabel());
    chevron->setSizeConstraints(SizeConstraints::exactly(10, 10));

    auto button = makeButton("", action);
    button->setBordered(false);
    row->leading = leading;
    row->chevron = chevron;
    row->button = button;
    row->addSubview(leading);
    row->addSubview(chevron);
    row->addSubview(button);
    return {row, label, button};
}

// Wraps the view in 14-point side insets and 8-point top and bottom insets; a minHeight of zero or
// less sets no minimum height.
std::shared_ptr<View> VNSettingsWindowController::makePaddedRow(const std::shared_ptr<View>& view, double minHeight) {
    auto row = std::make_shared<InsetView>(view, InsetView::Insets{kRowInsetX, kRowInsetX, kRowInsetY, kRowInsetY});
    if (minHeight > 0) row->setSizeConstraints(SizeConstraints::atLeast(0, minHeight));
    return row;
}

// The line is stored on the row as well as added to it, so VNSeparatorRowView can lay it out.
std::shared_ptr<View> VNSettingsWindowController::makeSeparatorRow() {
    auto row = std::make_shared<VNSeparatorRowView>();
    auto line = std::make_shared<View>();
    line->setWantsLayer(true);
    line->layer()->setBackgroundColor(appearance_->separator());
    row->line = line;
    row->addSubview(line);
    row->setSizeConstraints({std::nullopt, 1, 0, 0});
    return row;
}

// Separators go only between rows: three rows give two separators, one row gives none. Each row
// and separator matches the stack's width. The card is a zero-inset InsetView around the stack.
std::shared_ptr<View> VNSettingsWindowController::makeSectionCard(const std::vector<std::shared_ptr<View>>& rows,
                                                                  bool showSeparators) {
    auto stack = std::make_shared<StackView>(StackOrientation::Vertical);
    stack->setAlignment(StackAlignment::Leading);
    stack->setSpacing(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        stack->addArrangedSubview(rows[i]);
        stack->setMatchesCrossSize(rows[i].get(), true);
        if (showSeparators && i + 1 < rows.size()) {
            auto separator = makeSeparatorRow();
            stack->addArrangedSubview(separator);
            stack->setMatchesCrossSize(separator.get(), true);
        }
    }
    auto card = std::make_shared<InsetView>(stack, InsetView::Insets{});
    styleLayer(*card, appearance_->tone(0.045, 0.03), appearance_->tone(0.06, 0.06), kCardRadius);
    return card;
}

// Finds the separators again by their type among the stack's arranged views. This relies on
// makeSectionCard returning an InsetView whose content is the StackView. The gesture card's five
// rows give four separators.
std::pair<std::shared_ptr<View>, std::vector<std::shared_ptr<View>>>
VNSettingsWindowController::makeSectionCardWithSeparators(const std::vector<std::shared_ptr<View>>& rows) {
    auto card = makeSectionCard(rows, true);
    std::vector<std::shared_ptr<View>> separators;
    const auto& stack = std::static_pointer_cast<InsetView>(card)->content();
    for (const auto& view : std::static_pointer_cast<StackView>(stack)->arrangedSubviews()) {
        if (dynamic_cast<VNSeparatorRowView*>(view.get())) separators.push_back(view);
    }
    return {card, separators};
}

std::shared_ptr<View> VNSettingsWindowController::makeAccessibilityStepsCard() {
    auto icon = std::make_shared<VNDraggableAppIconView>();
    icon->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    const std::string bundlePath = Bundle::main().resourcePath();
    // The icon carries the URL of the program's resource path, in the form
    // Workspace::fileURLFromPath gives.
    icon->appURL = Workspace::fileURLFromPath(bundlePath);
    // The program's own icon; the generic one only when the resources lack it.
    const double side = kIconBoxSide - 2 * kIconInset;
    // The icon is drawn at 68 − 2 × 8 = 52 points, the room left inside the box's insets.
    ImageRef image = programIcon(side);
    icon->setImage(image ? image : Workspace::shared().iconForFile(bundlePath));
    icon->toolTip = localizedText("settings.accessibility.steps.drag");
    auto box = std::make_shared<InsetView>(icon, InsetView::Insets{kIconInset, kIconInset, kIconInset, kIconInset});
    styleLayer(*box, appearance_->tone(0.065, 0.04), appearance_->tone(0.1, 0.08), kCardRadius);
    // Both the view and its layer clip, so the image stays inside the rounded corners.
    box->setClipsToBounds(true);
    box->layer()->setMasksToBounds(true);
    box->setSizeConstraints(SizeConstraints::exactly(kIconBoxSide, kIconBoxSide));

    auto title = makeLabel(localizedText("settings.accessibility.steps.title"), 12, Font::kSemibold, false);
    // The open-settings step names the button by the same localized title the button itself shows.
    auto open = makeLabel(format(localizedText("settings.accessibility.steps.open"),
                                 localizedText("settings.open_system_settings")),
                          11, Font::kRegular, true, true);
    auto drag = makeLabel(localizedText("settings.accessibility.steps.drag"), 11, Font::kRegular, true, true);
    auto texts = StackView::make(StackOrientation::Vertical, {title, open, drag});
    texts->setAlignment(StackAlignment::Leading);
    texts->setSpacing(4);
    // Low compression resistance lets the text wrap instead of widening the row past the column.
    texts->setCompressionResistancePriority(layoutpriority::kDefaultLow, LayoutAxis::Horizontal);
    auto stack = StackView::make(StackOrientation::Horizontal, {box, texts});
    stack->setAlignment(StackAlignment::Top);
    stack->setSpacing(12);
    return stack;
}

std::shared_ptr<VNSelectableLinkTextField> VNSettingsWindowController::makeLinkLabel(const std::string& text,
                                                                                   std::function<void()> onClick) {
    // A selectable field with editable text attributes, so the link can be clicked; onCommandClick
    // runs the given action.
    auto link = std::make_shared<VNSelectableLinkTextField>(text);
    link->setSelectable(true);
    link->allowsEditingTextAttributes = true;
    link->toolTip = "Click to open";
    link->onCommandClick = std::move(onClick);
    link->setTextColor(VNSettingsAppearance::systemBlue());
    link->setFont(Font::system(11, Font::kMedium));
    link->setUnderlined(true);
    link->link = VNSelectableLinkTextField::kLinkValue;
    return link;
}

namespace {

// Turns a plain button into a borderless, layer-styled one whose background stays inside the
// rounded corners.
void styleButton(Button& button, Color background, Color border, Font font, Color tint) {
    styleLayer(button, background, border, kButtonRadius);
    button.setBordered(false);
    button.setClipsToBounds(true);
    button.layer()->setMasksToBounds(true);
    button.setFont(font);
    button.setContentTintColor(tint);
}

}  // namespace

void VNSettingsWindowController::styleCompactButton(Button& button) {
    // Compact buttons use 12-point semibold text; on a dark appearance the tint is near-white
    // instead of the label colour.
    styleButton(button, appearance_->tone(0.12, 0.05), appearance_->tone(0.1, 0.07), Font::system(12, Font::kSemibold),
                appearance_->dark ? Color::white(0.98) : appearance_->label());
}

void VNSettingsWindowController::styleStandardButton(Button& button) {
    // Standard buttons are lighter and use 13-point medium text; alpha is set back to fully
    // opaque.
    styleButton(button, appearance_->tone(0.075, 0.04), appearance_->tone(0.08, 0.06), Font::system(13, Font::kMedium),
                appearance_->dark ? Color::white(0.95) : appearance_->label());
    button.setAlpha(1);
}

void VNSettingsWindowController::makeLabelsSelectable(View& view) {
    // Only non-editable text fields become selectable, and not the titles tagged in makeActionRow;
    // the walk then visits every subview.
    if (auto* field = dynamic_cast<TextField*>(&view); field && !field->isEditable() && field->tag() != nonSelectableButtonTitleTag) {
        field->setSelectable(true);
    }
    for (const auto& child : view.subviews()) makeLabelsSelectable(*child);
}

void VNSettingsWindowController::buildContent() {
    // Without a window nothing is built. The appearance is read once here, and every later make
    // call uses it.
    if (!window_) return;
    appearance_ = std::make_unique<VNSettingsAppearance>(VNSettingsAppearance::current());

    auto root = std::make_shared<View>(Rect{0, 0, kWindowWidth, kWindowHeight});
    root->setAccessibilityIdentifier("settings.root");
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(appearance_->background());
    window_->setBackgroundColor(appearance_->background());
    window_->setOpaque(true);
    window_->setContentView(root);
    rootView = root;

    // The scroll view fills the root, resizes with it and shows no scrollers.
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, kWindowWidth, kWindowHeight});
    scroll->setHasVerticalScroller(false);
    scroll->setHasHorizontalScroller(false);
    scroll->setAutohidesScrollers(true);
    scroll->setDrawsBackground(false);
    scroll->setAutoresizingMask(autoresizing::kWidthSizable | autoresizing::kHeightSizable);
    root->addSubview(scroll);

    auto stack = std::make_shared<StackView>(StackOrientation::Vertical);
    stack->setAlignment(StackAlignment::Leading);
    stack->setSpacing(kColumnSpacing);
    column = stack;
    // The column sits in a flipped document view with kColumnMargin on the vertical insets and a
    // fixed content width of kColumnWidth.
    auto document = std::make_shared<VNFlippedView>(stack, InsetView::Insets{0, 0, kColumnMargin, kColumnMargin});
    document->setContentWidth(kColumnWidth);
    scroll->setDocumentView(document);
    // Each card spans the column's width and is kept in cards, in display order.
    auto addCard = [&](const std::shared_ptr<View>& card) {
        stack->addArrangedSubview(card);
        stack->setMatchesCrossSize(card.get(), true);
        cards.push_back(card);
    };

    // Update card.
    auto dot = std::make_shared<View>();
    dot->setWantsLayer(true);
    dot->layer()->setBackgroundColor(VNSettingsAppearance::systemRed());
    dot->layer()->setCornerRadius(4);
    dot->setSizeConstraints(SizeConstraints::exactly(8, 8));
    auto prompt = makeLabel("", 12, Font::kSemibold, false);
    updatePromptLabel = prompt;
    auto updateButton = makeButton(localizedText("settings.update_now"), &VNSettingsWindowController::checkForUpdates);
    styleCompactButton(*updateButton);
    updateButton->setSizeConstraints({std::nullopt, 26, 90, 0});
    auto updateRow = StackView::make(StackOrientation::Horizontal, {dot, prompt, makeSpacer(), updateButton});
    updateRow->setAlignment(StackAlignment::Center);
    updateRow->setSpacing(8);
    auto updateCard = makeSectionCard({makePaddedRow(updateRow, 0)}, false);
    // The update card starts hidden; updatePromptLabel and updatePromptCard keep it within reach
    // for later changes.
    updateCard->setHidden(true);
    updatePromptCard = updateCard;
    addCard(updateCard);

    // Switch card: made launch-at-login first, shown below the status-bar switch.
    auto [loginRow, loginSwitch] = makeSwitchRow(localizedText("settings.launch_at_login"), storedSwitchValue(kLaunchAtLoginKey),
                                                 &VNSettingsWindowController::toggleLaunchAtLogin);
    loginSwitch->setAccessibilityIdentifier("settings.switch.launch_at_login");
    launchAtLoginSwitch = loginSwitch;
    auto [statusRow, statusSwitch] = makeSwitchRow(localizedText("settings.show_statusbar"),
                                                   storedSwitchValue(kShowStatusBarIconKey),
                                                   &VNSettingsWindowController::toggleStatusBarIcon);
    statusSwitch->setAccessibilityIdentifier("settings.switch.status_bar_icon");
    statusBarIconSwitch = statusSwitch;
    // The status-bar row comes first in the card even though its switch was made second.
    addCard(makeSectionCard({makePaddedRow(statusRow, 40), makePaddedRow(loginRow, 40)}, true));

    // Gesture card.
    auto& pinch = VNPinchGestureManager::shared();
    // Brings the manager in line with the stored setting without prompting, so the popup selects
    // the mode now in force.
    pinch.applyGestureSettings(false);
    auto popup = std::make_shared<PopUpButton>();
    // Items follow gestureModeOptions order, so an item's index maps back to its mode. If no
    // option matches, no selection is made here.
    for (GestureMode mode : gestureModeOptions) popup->addItemWithTitle(gestureModeLocalizedTitle(mode));
    for (size_t i = 0; i < gestureModeOptions.size(); ++i) {
        if (gestureModeOptions[i] == pinch.gestureMode()) popup->selectItemAtIndex(static_cast<int>(i));
    }
    popup->onAction = [this](PopUpButton& sender) { pinchGestureModeChanged(sender); };
    popup->setControlSize(ControlSize::Small);
    popup->setAccessibilityIdentifier("settings.popup.gesture_mode");
    gestureModePopup = popup;
    auto header = StackView::make(StackOrientation::Horizontal,
                                  {makeLabel(localizedText("settings.gesture.title"), 13, Font::kMedium, false),
                                   makeSpacer(), popup});
    header->setAlignment(StackAlignment::Center);
    header->setSpacing(12);
    auto hint = makeLabel(localizedText("settings.gesture.permission_hint"), 12, Font::kRegular, true, true);
    gesturePermissionHintLabel = hint;
    auto status = makeLabel("", 12, Font::kRegular, true);
    gesturePermissionStatusLabel = status;
    auto openButton =
        makeButton(localizedText("settings.open_system_settings"), &VNSettingsWindowController::openAccessibilitySettings);
    styleStandardButton(*openButton);
    openButton->setAccessibilityIdentifier("settings.button.open_accessibility");
    openAccessibilityButton = openButton;
    // The button keeps its own width at the row's left, as a button does in a row of its own.
    auto buttonRow = StackView::make(StackOrientation::Horizontal, {openButton, makeSpacer()});
    buttonRow->setSpacing(0);
    // Five rows: header, hint, status, button and the steps card. They are kept as containers so
    // each can be reached after the build.
    gestureRowContainers = {makePaddedRow(header, 40), makePaddedRow(hint, 0), makePaddedRow(status, 0),
                            makePaddedRow(buttonRow, 40), makePaddedRow(makeAccessibilityStepsCard(), 0)};
    auto [gestureCard, separators] = makeSectionCardWithSeparators(gestureRowContainers);
    gestureRowSeparators = separators;
    addCard(gestureCard);

    // Action card.
    auto check = makeActionRow(localizedText("settings.check_updates"), "arrow.triangle.2.circlepath",
                               &VNSettingsWindowController::checkForUpdates);
    check.button->setAccessibilityIdentifier("settings.action.check_updates");
    auto restart = makeActionRow(localizedText("settings.restart"), "arrow.clockwise", &VNSettingsWindowController::restartApp);
    restart.button->setAccessibilityIdentifier("settings.action.restart");
    addCard(makeSectionCard({makePaddedRow(check.row, 0), makePaddedRow(restart.row, 0)}, true));

    // Information card.
    const auto [shortVersion, build] = bundleVersion();
    auto version = makeLabel(format(localizedText("settings.version_format"), shortVersion, build), 11, Font::kRegular, true);
    version->setAccessibilityIdentifier("settings.version");
    versionLabel = version;
    auto versionRow = StackView::make(StackOrientation::Horizontal, {version, makeSpacer()});
    versionRow->setAlignment(StackAlignment::Center);
    versionRow->setSpacing(8);
    // Runs only after the update card, its label and the version label have all been stored.
    refreshVersionAndUpdatePrompt();
    auto website = makeLinkLabel(localizedText("settings.link.website"), [this] { openOfficialWebsite(); });
    website->setAccessibilityIdentifier("settings.link.website");
    auto second = makeLinkLabel(localizedText("settings.link.twitter"), [this] { openXProfile(); });
    second->setAccessibilityIdentifier("settings.link.twitter");
    auto contact = makeLinkLabel(localizedText("settings.contact_us"), [this] { contactSupport(); });
    contact->setAccessibilityIdentifier("settings.link.contact");
    auto links = StackView::make(StackOrientation::Horizontal, {website, second, contact});
    links->setAlignment(StackAlignment::Center);
    links->setSpacing(14);
    // Equal spacers on both sides centre the links in the card.
    auto centred = StackView::make(StackOrientation::Horizontal, {makeSpacer(), links, makeSpacer()});
    centred->setAlignment(StackAlignment::Center);
    centred->setSpacing(0);
    addCard(makeSectionCard({makePaddedRow(versionRow, 0), makePaddedRow(centred, 30)}, false));

    // Runs after every card exists, so the walk reaches every label.
    makeLabelsSelectable(*root);
    // Runs last, once every gesture label, button, row container and separator it may use has been
    // stored.
    refreshGestureSection();
}
