#include "platform/x11/X11Pointer.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/ui/Window.h"
#include "platform/x11/X11Atoms.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Scroll.h"

namespace platform::x11 {

namespace {

constexpr uint32_t kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;

double fp1616(int32_t value) { return value / 65536.0; }
double fp3232(xcb_input_fp3232_t value) { return value.integral + value.frac / 4294967296.0; }

bool containsNoCase(const std::string& haystack, const char* needle) {
    std::string lower = haystack;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(needle) != std::string::npos;
}

}  // namespace

X11Pointer::X11Pointer(xcb_connection_t* connection, xcb_window_t root, X11Atoms& atoms, Host host)
    : connection_(connection), root_(root), atoms_(atoms), host_(std::move(host)),
      scroll_(std::make_unique<ScrollTranslator>([this](Event event) { host_.dispatch(event); })) {}

X11Pointer::~X11Pointer() = default;

void X11Pointer::setUp() {
    const auto* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!input || !input->present) return;
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    if (!version || version->major_version < 2) return;
    hasInput2_ = true;
    inputOpcode_ = input->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
          XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS},
        devices{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED};
    // Raw presses anywhere feed the global monitors; device changes are only offered for all devices.
    xcb_input_xi_select_events(connection_, root_, 1, &raw.head);
    xcb_input_xi_select_events(connection_, root_, 1, &devices.head);
    queryDevices();
}

void X11Pointer::queryDevices() {
    if (!hasInput2_) return;
    Reply<xcb_input_xi_query_device_reply_t> reply(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!reply) return;
    const xcb_atom_t tapping = atoms_("libinput Tapping Enabled", true);
    const xcb_atom_t synaptics = atoms_("Synaptics Off", true);
    std::map<uint16_t, Device> devices;
    for (auto infos = xcb_input_xi_query_device_infos_iterator(reply.get()); infos.rem;
         xcb_input_xi_device_info_next(&infos)) {
        xcb_input_xi_device_info_t* info = infos.data;
        Device device;
        const std::string name(xcb_input_xi_device_info_name(info), xcb_input_xi_device_info_name_length(info));
        device.touchpad = containsNoCase(name, "touchpad") || containsNoCase(name, "trackpad") ||
                          containsNoCase(name, "glidepoint");
        std::map<uint16_t, double> values;
        for (auto classes = xcb_input_xi_device_info_classes_iterator(info); classes.rem;
             xcb_input_device_class_next(&classes)) {
            xcb_input_device_class_t* c = classes.data;
            if (c->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) {
                auto* scroll = reinterpret_cast<xcb_input_scroll_class_t*>(c);
                const double increment = fp3232(scroll->increment);
                device.axes.push_back({scroll->number, scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL,
                                       increment != 0 ? increment : 1});
            } else if (c->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                auto* valuator = reinterpret_cast<xcb_input_valuator_class_t*>(c);
                values[valuator->number] = fp3232(valuator->value);
            }
        }
        for (const auto& axis : device.axes) {
            if (auto it = values.find(axis.number); it != values.end()) device.lastValues[axis.number] = it->second;
        }
        if (!device.touchpad && !device.axes.empty() && (tapping != XCB_ATOM_NONE || synaptics != XCB_ATOM_NONE)) {
            Reply<xcb_input_xi_list_properties_reply_t> props(xcb_input_xi_list_properties_reply(
                connection_, xcb_input_xi_list_properties(connection_, info->deviceid), nullptr));
            if (props) {
                const xcb_atom_t* list = xcb_input_xi_list_properties_properties(props.get());
                const int count = xcb_input_xi_list_properties_properties_length(props.get());
                for (int i = 0; i < count; ++i) {
                    if (list[i] == tapping || list[i] == synaptics) device.touchpad = true;
                }
            }
        }
        devices[info->deviceid] = std::move(device);
    }
    devices_ = std::move(devices);
}

void X11Pointer::selectWindowInput(xcb_window_t window) {
    if (!hasInput2_) return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE};
    xcb_input_xi_select_events(connection_, window, 1, &select.head);
}

void X11Pointer::handleInputEvent(xcb_ge_generic_event_t* event) {
    switch (event->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION: {
        auto* e = reinterpret_cast<xcb_input_button_press_event_t*>(event);
        Input input{e->event, fp1616(e->event_x), fp1616(e->event_y), fp1616(e->root_x),
                    fp1616(e->root_y), flagsFromCoreMask(e->mods.effective)};
        if (event->event_type == XCB_INPUT_MOTION) {
            scrollValuators(e, input);
            motion(input);
        } else {
            const bool emulated = (e->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0;
            button(input, e->detail, event->event_type == XCB_INPUT_BUTTON_PRESS, emulated);
        }
        break;
    }
    case XCB_INPUT_ENTER:
        // Scroll valuators count on while the pointer is elsewhere; start from their current values.
        queryDevices();
        break;
    case XCB_INPUT_LEAVE:
        scroll_->endGesture();
        break;
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        auto* e = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        if (e->detail != 1 && e->detail != 3) break;
        auto location = host_.location();
        if (!location || host_.insideOwnWindow(*location)) break;
        Event global = Event::mouse(e->detail == 1 ? EventType::LeftMouseDown : EventType::RightMouseDown, *location);
        Event::setMouseLocation(*location);
        host_.dispatchGlobal(global);
        break;
    }
    case XCB_INPUT_RAW_KEY_PRESS:
        host_.rawKeyPress(reinterpret_cast<xcb_input_raw_key_press_event_t*>(event)->detail);
        break;
    case XCB_INPUT_HIERARCHY:
    case XCB_INPUT_DEVICE_CHANGED:
        queryDevices();
        break;
    default:
        break;
    }
}

void X11Pointer::scrollValuators(const xcb_input_button_press_event_t* e, const Input& input) {
    auto it = devices_.find(e->sourceid);
    if (it == devices_.end() || it->second.axes.empty()) return;
    Device& device = it->second;
    const uint32_t* mask = xcb_input_button_press_valuator_mask(e);
    const xcb_input_fp3232_t* values = xcb_input_button_press_axisvalues(e);
    const int maskWords = e->valuators_len;
    double incrementsX = 0, incrementsY = 0;
    int index = 0;
    for (int bit = 0; bit < maskWords * 32; ++bit) {
        if (!(mask[bit / 32] & (1u << (bit % 32)))) continue;
        const double value = fp3232(values[index++]);
        for (const auto& axis : device.axes) {
            if (axis.number != bit) continue;
            auto last = device.lastValues.find(axis.number);
            if (last != device.lastValues.end()) {
                const double steps = (value - last->second) / axis.increment;
                (axis.vertical ? incrementsY : incrementsX) += steps;
            }
            device.lastValues[axis.number] = value;
        }
    }
    if (incrementsX == 0 && incrementsY == 0) return;
    int height = 0;
    auto window = host_.windowFor(input.window, height);
    if (!window) return;
    Event base;
    base.window = window.get();
    base.locationInWindow = {input.x, height - input.y};
    base.modifierFlags = input.modifiers;
    scrolledByValuators_ = true;
    scroll_->scroll(incrementsX, incrementsY, device.touchpad, base);
}

void X11Pointer::button(const Input& input, uint32_t button, bool press, bool emulated) {
    int height = 0;
    auto window = host_.windowFor(input.window, height);
    if (!window) return;
    const Point global = host_.toGlobal(input.rootX, input.rootY);
    Event::setMouseLocation(global);
    const Point location{input.x, height - input.y};
    if (button >= kWheelUp && button <= kWheelRight) {
        // A wheel with scroll valuators reports each notch twice: as valuator motion, read above,
        // and as an emulated button press, left out here.
        if (!press || emulated) return;
        Event base;
        base.window = window.get();
        base.locationInWindow = location;
        base.modifierFlags = input.modifiers;
        const double x = button == kWheelLeft ? -1 : button == kWheelRight ? 1 : 0;
        const double y = button == kWheelUp ? -1 : button == kWheelDown ? 1 : 0;
        scroll_->scroll(x, y, false, base);
        return;
    }
    EventType type;
    const int bit = 1 << std::min<uint32_t>(button, 16);
    if (button == 1) type = press ? EventType::LeftMouseDown : EventType::LeftMouseUp;
    else if (button == 3) type = press ? EventType::RightMouseDown : EventType::RightMouseUp;
    else type = press ? EventType::OtherMouseDown : EventType::OtherMouseUp;
    if (press) {
        const double now = Clock::now();
        const bool again = static_cast<int>(button) == lastButton_ && now - lastPressTime_ <= kDoubleClickInterval &&
                           std::fabs(input.rootX - lastPressX_) <= kDoubleClickDistance &&
                           std::fabs(input.rootY - lastPressY_) <= kDoubleClickDistance;
        clickCount_ = again ? clickCount_ + 1 : 1;
        lastButton_ = static_cast<int>(button);
        lastPressTime_ = now;
        lastPressX_ = input.rootX;
        lastPressY_ = input.rootY;
        buttonsDown_ |= bit;
    } else {
        buttonsDown_ &= ~bit;
    }
    Event event = Event::mouse(type, location, window.get(), clickCount_, input.modifiers);
    // X numbers the middle button 2 and the right one 3; beyond the wheel's 4 to 7 come the others.
    if (button == 2) event.buttonNumber = kMiddleButton;
    else if (button > kWheelRight) event.buttonNumber = static_cast<int>(button) - kWheelRight + kMiddleButton;
    host_.dispatch(event);
}

void X11Pointer::motion(const Input& input) {
    int height = 0;
    auto window = host_.windowFor(input.window, height);
    if (!window) return;
    Event::setMouseLocation(host_.toGlobal(input.rootX, input.rootY));
    if (scrolledByValuators_) {
        scrolledByValuators_ = false;
        return;
    }
    EventType type;
    if (buttonsDown_ & (1 << 1)) type = EventType::LeftMouseDragged;
    else if (buttonsDown_ & (1 << 3)) type = EventType::RightMouseDragged;
    else if (buttonsDown_) type = EventType::OtherMouseDragged;
    else if (window->acceptsMouseMovedEvents()) type = EventType::MouseMoved;
    else return;
    const Point location{input.x, height - input.y};
    host_.dispatch(Event::mouse(type, location, window.get(), clickCount_, input.modifiers));
}

bool X11Pointer::handleEvent(xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_GE_GENERIC: {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (!hasInput2_ || generic->extension != inputOpcode_) return false;
        handleInputEvent(generic);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        // Only without XInput 2: the core pointer events.
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        Input input{e->event, double(e->event_x), double(e->event_y), double(e->root_x), double(e->root_y),
                    flagsFromCoreMask(e->state)};
        button(input, e->detail, type == XCB_BUTTON_PRESS, false);
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        Input input{e->event, double(e->event_x), double(e->event_y), double(e->root_x), double(e->root_y),
                    flagsFromCoreMask(e->state)};
        motion(input);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace platform::x11
