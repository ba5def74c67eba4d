#include "platform/x11/X11Display.h"

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <cairo-xcb.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinerama.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/runloop/Clock.h"
#include "platform/services/WindowServer.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuWindow.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/Window.h"
#include "platform/x11/X11FrameBuffer.h"
#include "platform/x11/X11FrameClock.h"
#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Scroll.h"
#include "platform/x11/X11Selections.h"

namespace platform::x11 {

namespace {

std::unique_ptr<X11Display>& sharedDisplay() {
    static std::unique_ptr<X11Display> display;
    return display;
}

// Errors past this many are counted, not written, so a misbehaving loop cannot flood the log.
constexpr int kMaximumLoggedErrors = 50;
// A keyboard grab fails while the window is not yet viewable or another client holds one.
constexpr int kGrabAttempts = 20;
constexpr double kGrabRetryDelay = 0.05;
// Draw-and-handle rounds in one wait, before leftover events are left to the next turn.
constexpr int kQueuedEventRounds = 4;
constexpr uint32_t kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;

double fp1616(int32_t value) { return value / 65536.0; }
double fp3232(xcb_input_fp3232_t value) { return value.integral + value.frac / 4294967296.0; }

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

uint64_t flagsFromCoreMask(uint32_t mask) {
    uint64_t flags = 0;
    if (mask & XCB_MOD_MASK_SHIFT) flags |= modifier::kShift;
    if (mask & XCB_MOD_MASK_LOCK) flags |= modifier::kCapsLock;
    if (mask & XCB_MOD_MASK_CONTROL) flags |= modifier::kControl;
    if (mask & XCB_MOD_MASK_1) flags |= modifier::kOption;
    if (mask & XCB_MOD_MASK_4) flags |= modifier::kCommand;
    return flags;
}

// Arrows, function keys and the keypad carry the flags the designed-for keyboard gives them.
uint64_t keyFlags(uint32_t keysym) {
    if ((keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9) ) return modifier::kNumericPad;
    if (keysym >= XKB_KEY_Left && keysym <= XKB_KEY_Down) return modifier::kNumericPad | modifier::kFunction;
    if ((keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) || keysym == XKB_KEY_Home || keysym == XKB_KEY_End ||
        keysym == XKB_KEY_Prior || keysym == XKB_KEY_Next || keysym == XKB_KEY_Delete || keysym == XKB_KEY_Help) {
        return modifier::kFunction;
    }
    return 0;
}

std::string utf8ForKeysym(xkb_keysym_t keysym) {
    char buffer[16] = {};
    const int n = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
    return n > 1 ? std::string(buffer) : std::string();
}

bool containsNoCase(const std::string& haystack, const char* needle) {
    std::string lower = haystack;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(needle) != std::string::npos;
}

bool isRelevantWindow(const Window& window) { return dynamic_cast<const StatusBarWindow*>(&window) == nullptr; }

}  // namespace

struct X11Display::Surface {
    std::weak_ptr<Window> window;
    const Window* raw = nullptr;
    xcb_window_t id = 0;
    bool overrideRedirect = false;
    bool argb = false;
    bool mapped = false;
    bool viewable = false;
    bool wantsKeyboard = false;
    bool keyboardGrabbed = false;
    int grabAttempts = 0;
    // A pop-up menu takes every pointer event while it is shown, so a press beside it closes it.
    bool grabsPointer = false;
    bool pointerGrabbed = false;
    int pointerGrabAttempts = 0;
    int x = 0, y = 0, width = 0, height = 0;
    cairo_surface_t* target = nullptr;
    xcb_gcontext_t gc = 0;
    // The two frame buffers; `front` is the one last put on the window, which an exposure puts
    // there again while `hasFrame` says it holds what the window shows.
    std::unique_ptr<X11FrameBuffer> buffers[2];
    int front = 0;
    bool hasFrame = false;
};

// ---------------------------------------------------------------------------------------------
// Installation

X11Display* X11Display::installFromEnvironment() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        std::fprintf(stderr, "display: cannot connect to the X server at %s\n", name);
        return nullptr;
    }
    std::unique_ptr<X11Display> display(new X11Display(connection, screenNumber, name));
    if (!display->setUp()) return nullptr;
    sharedDisplay() = std::move(display);
    DisplayBackend::install(sharedDisplay().get());
    return sharedDisplay().get();
}

void X11Display::uninstall() {
    if (!sharedDisplay()) return;
    DisplayBackend::install(nullptr);
    RunLoop::main().setBeforeWaitingObserver(nullptr);
    Menu::setPopUpPresenter(nullptr);
    if (auto menu = MenuWindow::shown()) menu->cancel();
    sharedDisplay().reset();
}

X11Display* X11Display::shared() { return sharedDisplay().get(); }

X11Display::X11Display(xcb_connection_t* connection, int screenNumber, std::string name)
    : connection_(connection), screenNumber_(screenNumber), displayName_(std::move(name)) {}

X11Display::~X11Display() {
    setLiveWindowServer(std::nullopt);
    if (selections_) Pasteboard::setOwner(nullptr);
    selections_.reset();
    if (source_) source_->cancel();
    if (frameClock_) frameClock_->stop();
    scroll_.reset();
    for (auto& surface : surfaces_) destroySurface(*surface);
    surfaces_.clear();
    spareBuffers_.clear();
    if (composeState_) xkb_compose_state_unref(composeState_);
    if (composeTable_) xkb_compose_table_unref(composeTable_);
    if (xkbState_) xkb_state_unref(xkbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
    xcb_disconnect(connection_);
}

xcb_atom_t X11Display::atom(const char* name, bool onlyIfExists) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE || !onlyIfExists) atoms_[name] = value;
    return value;
}

bool X11Display::setUp() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber_ && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) {
        std::fprintf(stderr, "display: the X server has no screen %d\n", screenNumber_);
        return false;
    }
    screen_ = roots.data;
    root_ = screen_->root;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen_->root_visual) rootVisual_ = visuals.data;
            if (depths.data->depth == 32 && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && !argbVisual_) {
                argbVisual_ = visuals.data;
            }
        }
    }
    if (!rootVisual_) {
        std::fprintf(stderr, "display: no visual for the root window\n");
        return false;
    }
    // Windows are painted in true colour; a screen of a colour palette (as at 8 bits a pixel)
    // would show none of it.
    if (rootVisual_->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
        std::fprintf(stderr,
                     "display: the screen of %s has %u-bit colour without true colour, which the launcher cannot "
                     "draw in; using the headless display\n",
                     displayName_.c_str(), static_cast<unsigned>(screen_->root_depth));
        return false;
    }
    if (argbVisual_) {
        argbColormap_ = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, argbColormap_, root_, argbVisual_->visual_id);
    }
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootEvents);
    // Frames go to the server as they are drawn when a window's pixels have their layout:
    // 32 bits a pixel, red, green and blue bytes in that order from the top, host byte order.
    const auto takesFrames = [&](const xcb_visualtype_t* visual, uint8_t depth) {
        if (!visual || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
            return false;
        }
        if (setup->image_byte_order != (std::endian::native == std::endian::little ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                                   : XCB_IMAGE_ORDER_MSB_FIRST)) {
            return false;
        }
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
        }
        return false;
    };
    rootPutsDirectly_ = takesFrames(rootVisual_, screen_->root_depth);
    argbPutsDirectly_ = takesFrames(argbVisual_, 32);
    sharedMemory_ = (rootPutsDirectly_ || argbPutsDirectly_) && X11FrameBuffer::sharedMemoryAvailable(connection_);

    if (const auto* randr = xcb_get_extension_data(connection_, &xcb_randr_id); randr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
        hasRandr_ = version && (version->major_version > 1 || version->minor_version >= 5);
        randrEventBase_ = randr->first_event;
        if (hasRandr_) {
            xcb_randr_select_input(connection_, root_,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    if (const auto* xinerama = xcb_get_extension_data(connection_, &xcb_xinerama_id); xinerama && xinerama->present) {
        Reply<xcb_xinerama_is_active_reply_t> active(
            xcb_xinerama_is_active_reply(connection_, xcb_xinerama_is_active(connection_), nullptr));
        hasXinerama_ = active && active->state != 0;
    }
    refreshScreens();
    setUpInput();
    setUpKeyboard();
    scroll_ = std::make_unique<ScrollTranslator>([this](Event event) { dispatch(event); });

    frameClock_ = std::make_unique<X11FrameClock>(connection_, root_, [this] { frameDue_ = true; });
    source_ = RunLoop::main().addFdSource(xcb_get_file_descriptor(connection_), POLLIN, [this](short) { readEvents(); });
    RunLoop::main().setBeforeWaitingObserver([this] { beforeWaiting(); });
    // Menus the launcher pops up itself (a pop-up button's) are windows of their own here.
    Menu::setPopUpPresenter([](Menu& menu, Point location) { MenuWindow::popUp(menu, location); });

    LiveWindowServer server;
    server.desktopPicture = [this](const Rect& frame) { return rootPicture(frame); };
    setLiveWindowServer(std::move(server));
    // Copy and paste go through the server's selections, shared with every other program.
    selections_ = std::make_shared<X11Selections>(connection_, root_);
    Pasteboard::setOwner(selections_);
    xcb_flush(connection_);
    return true;
}

void X11Display::setUpInput() {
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

void X11Display::queryDevices() {
    if (!hasInput2_) return;
    Reply<xcb_input_xi_query_device_reply_t> reply(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!reply) return;
    const xcb_atom_t tapping = atom("libinput Tapping Enabled", true);
    const xcb_atom_t synaptics = atom("Synaptics Off", true);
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

void X11Display::setUpKeyboard() {
    uint8_t eventBase = 0;
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr)) {
        std::fprintf(stderr, "display: the X server offers no keyboard extension; keys are not read\n");
        return;
    }
    xkbEventBase_ = eventBase;
    keyboardDevice_ = xkb_x11_get_core_keyboard_device_id(connection_);
    xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkbContext_ || keyboardDevice_ < 0) return;
    keymap_ = xkb_x11_keymap_new_from_device(xkbContext_, connection_, keyboardDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_) xkbState_ = xkb_x11_state_new_from_device(keymap_, connection_, keyboardDevice_);
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale) locale = "C";
    composeTable_ = xkb_compose_table_new_from_locale(xkbContext_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_) composeState_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);

    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection_, static_cast<xcb_xkb_device_spec_t>(keyboardDevice_), events, 0, events,
                          mapParts, mapParts, nullptr);
    // Held keys repeat as presses without releases in between, so a repeat can be told apart.
    const uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_discard_reply(connection_, xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, detectable,
                                                            detectable, 0, 0, 0)
                                       .sequence);
}

void X11Display::refreshScreens() {
    std::vector<Monitor> monitors;
    if (hasRandr_) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const auto* m = it.data;
                monitors.push_back({m->name, m->x, m->y, m->width, m->height, m->primary != 0});
            }
        }
    }
    std::vector<Monitor> heads;
    if (hasXinerama_) {
        Reply<xcb_xinerama_query_screens_reply_t> reply(
            xcb_xinerama_query_screens_reply(connection_, xcb_xinerama_query_screens(connection_), nullptr));
        if (reply) {
            for (auto it = xcb_xinerama_query_screens_screen_info_iterator(reply.get()); it.rem;
                 xcb_xinerama_screen_info_next(&it)) {
                const auto* head = it.data;
                heads.push_back({0, head->x_org, head->y_org, head->width, head->height, false});
            }
        }
    }
    monitors = chooseMonitors(monitors, heads);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    const int rootWidth = geometry ? geometry->width : screen_->width_in_pixels;
    const int rootHeight = geometry ? geometry->height : screen_->height_in_pixels;
    ScreenLayout layout = screenLayout(monitors, rootWidth, rootHeight);
    monitors_ = monitors;
    coordinates_ = layout.coordinates;
    Screen::setScreens(layout.screens);
    for (auto& surface : surfaces_) configure(*surface);
}

// ---------------------------------------------------------------------------------------------
// Windows

X11Display::Surface* X11Display::surfaceFor(const Window& window) {
    for (auto& surface : surfaces_) {
        if (surface->raw == &window) return surface.get();
    }
    return nullptr;
}

X11Display::Surface* X11Display::surfaceForId(xcb_window_t id) {
    for (auto& surface : surfaces_) {
        if (surface->id == id) return surface.get();
    }
    return nullptr;
}

xcb_window_t X11Display::windowIdFor(const Window& window) const {
    for (const auto& surface : surfaces_) {
        if (surface->raw == &window) return surface->id;
    }
    return 0;
}

bool X11Display::hasCompositor() {
    if (lost_) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber_);
    Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom(name.c_str())), nullptr));
    return reply && reply->owner != XCB_NONE;
}

void X11Display::selectWindowInput(xcb_window_t window) {
    if (!hasInput2_) return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE};
    xcb_input_xi_select_events(connection_, window, 1, &select.head);
}

X11Display::Surface* X11Display::ensureSurface(Window& window) {
    if (Surface* existing = surfaceFor(window)) return existing;
    if (lost_ || !isRelevantWindow(window) || window.isClosed()) return nullptr;
    auto surface = std::make_unique<Surface>();
    surface->window = window.weak_from_this();
    surface->raw = &window;
    surface->overrideRedirect = (window.styleMask() & windowstyle::kTitled) == 0;
    surface->grabsPointer = surface->overrideRedirect && window.level() >= windowlevel::kPopUpMenu;
    surface->argb = surface->overrideRedirect && argbVisual_ && hasCompositor();
    coordinates_.toRoot(window.frame(), surface->x, surface->y, surface->width, surface->height);
    surface->width = std::max(surface->width, 1);
    surface->height = std::max(surface->height, 1);
    surface->id = xcb_generate_id(connection_);

    uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    if (!hasInput2_) {
        eventMask |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION;
    }
    const xcb_visualtype_t* visual = surface->argb ? argbVisual_ : rootVisual_;
    // Values in the order of their attribute bits.
    std::vector<uint32_t> values;
    uint32_t valueMask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    values.push_back(XCB_BACK_PIXMAP_NONE);
    values.push_back(0);
    values.push_back(surface->overrideRedirect ? 1 : 0);
    values.push_back(eventMask);
    if (surface->argb) {
        valueMask |= XCB_CW_COLORMAP;
        values.push_back(argbColormap_);
    }
    xcb_create_window(connection_, surface->argb ? 32 : screen_->root_depth, surface->id, root_,
                      static_cast<int16_t>(surface->x), static_cast<int16_t>(surface->y),
                      static_cast<uint16_t>(surface->width), static_cast<uint16_t>(surface->height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, valueMask, values.data());
    selectWindowInput(surface->id);

    // The instance and class names, each ended by a NUL: the product's folder name and its display name.
    const ProgramIdentity identity = ProgramIdentity::current();
    std::string windowClass = identity.folderName;
    windowClass += '\0';
    windowClass += identity.displayName;
    windowClass += '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface->id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(windowClass.size()), windowClass.data());
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface->id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    if (!surface->overrideRedirect) {
        const xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW")};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface->id, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32,
                            1, protocols);
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface->id, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_position(&hints, 1, surface->x, surface->y);
        xcb_icccm_size_hints_set_size(&hints, 1, surface->width, surface->height);
        // The least and the most the user may resize it to; a window whose two are equal is of
        // fixed size, and the window manager offers no resizing.
        const auto pixels = [](double points) { return std::max(1, static_cast<int>(std::lround(points))); };
        if (const Size min = window.minSize(); min.width > 0 && min.height > 0) {
            xcb_icccm_size_hints_set_min_size(&hints, pixels(min.width), pixels(min.height));
        }
        if (const Size max = window.maxSize(); max.width > 0 && max.height > 0) {
            xcb_icccm_size_hints_set_max_size(&hints, pixels(max.width), pixels(max.height));
        }
        xcb_icccm_set_wm_normal_hints(connection_, surface->id, &hints);
    }
    surface->target = cairo_xcb_surface_create(connection_, surface->id, const_cast<xcb_visualtype_t*>(visual),
                                               surface->width, surface->height);
    if (putsDirectly(*surface)) {
        surface->gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, surface->gc, surface->id, 0, nullptr);
    }
    Surface* raw = surface.get();
    surfaces_.push_back(std::move(surface));
    updateTitle(*raw);
    return raw;
}

void X11Display::destroySurface(Surface& surface) {
    for (auto& buffer : surface.buffers) {
        if (buffer && lost_) buffer->connectionLost();
        keepSpare(std::move(buffer));
    }
    if (surface.gc && !lost_) xcb_free_gc(connection_, surface.gc);
    surface.gc = 0;
    if (surface.target) {
        cairo_surface_finish(surface.target);
        cairo_surface_destroy(surface.target);
        surface.target = nullptr;
    }
    if (!lost_ && surface.id) {
        releaseKeyboard(surface);
        releasePointer(surface);
        xcb_destroy_window(connection_, surface.id);
    }
    surface.id = 0;
}

void X11Display::configure(Surface& surface) {
    auto window = surface.window.lock();
    if (!window || lost_) return;
    int x, y, width, height;
    coordinates_.toRoot(window->frame(), x, y, width, height);
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (x == surface.x && y == surface.y && width == surface.width && height == surface.height) return;
    surface.x = x;
    surface.y = y;
    const bool resized = width != surface.width || height != surface.height;
    surface.width = width;
    surface.height = height;
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height)};
    xcb_configure_window(connection_, surface.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (resized) {
        cairo_xcb_surface_set_size(surface.target, width, height);
        forgetFrames(surface);
    }
}

void X11Display::updateTitle(Surface& surface) {
    auto window = surface.window.lock();
    if (!window || surface.overrideRedirect || lost_) return;
    const std::string& title = window->title();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
}

void X11Display::restack() {
    // Back to front, each raised above the ones before: the server's order then matches the
    // layer's (levels first, then the most recently ordered front).
    auto ordered = Window::orderedWindows();
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        Surface* surface = surfaceFor(**it);
        if (!surface || !surface->mapped) continue;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, surface->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
}

void X11Display::grabKeyboard(Surface& surface) {
    if (lost_ || surface.keyboardGrabbed || !surface.wantsKeyboard) return;
    if (!surface.overrideRedirect) {
        if (surface.viewable) {
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, surface.id, XCB_CURRENT_TIME);
        }
        return;
    }
    Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 1, surface.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    grabbed(surface, reply && reply->status == XCB_GRAB_STATUS_SUCCESS, surface.keyboardGrabbed,
            surface.grabAttempts, "keyboard", &X11Display::grabKeyboard);
}

void X11Display::grabbed(Surface& surface, bool success, bool& held, int& attempts, const char* what,
                         void (X11Display::*again)(Surface&)) {
    if (success) {
        held = true;
        attempts = 0;
        return;
    }
    if (++attempts >= kGrabAttempts) {
        std::fprintf(stderr, "display: cannot take the %s for window 0x%x\n", what, surface.id);
        return;
    }
    const xcb_window_t id = surface.id;
    RunLoop::main().postAfter(kGrabRetryDelay, [this, id, again] {
        if (Surface* retried = surfaceForId(id)) (this->*again)(*retried);
    });
}

void X11Display::grabPointer(Surface& surface) {
    if (lost_ || surface.pointerGrabbed || !surface.grabsPointer || !surface.viewable) return;
    // Not the owner's events: presses on the launcher's other windows also come here, relative to
    // the menu, which closes on a press outside it.
    const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        connection_,
        xcb_grab_pointer(connection_, 0, surface.id, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    grabbed(surface, reply && reply->status == XCB_GRAB_STATUS_SUCCESS, surface.pointerGrabbed,
            surface.pointerGrabAttempts, "pointer", &X11Display::grabPointer);
}

void X11Display::releasePointer(Surface& surface) {
    if (surface.pointerGrabbed && !lost_) xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    surface.pointerGrabbed = false;
}

void X11Display::releaseKeyboard(Surface& surface) {
    if (surface.keyboardGrabbed && !lost_) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    surface.keyboardGrabbed = false;
}

void X11Display::windowOrderedIn(Window& window) {
    Surface* surface = ensureSurface(window);
    if (!surface) return;
    configure(*surface);
    if (!surface->mapped) {
        surface->mapped = true;
        xcb_map_window(connection_, surface->id);
    }
    surface->wantsKeyboard = window.isKeyWindow();
    restack();
    scheduleFrame();
}

void X11Display::windowOrderedOut(Window& window) {
    Surface* surface = surfaceFor(window);
    if (!surface || lost_) return;
    releaseKeyboard(*surface);
    releasePointer(*surface);
    surface->wantsKeyboard = false;
    if (surface->mapped) {
        surface->mapped = false;
        surface->viewable = false;
        xcb_unmap_window(connection_, surface->id);
    }
    // A window out of sight keeps no frames: it may stay so for long (one kept after a pinch).
    forgetFrames(*surface);
    xcb_flush(connection_);
}

void X11Display::windowChanged(Window& window) {
    Surface* surface = surfaceFor(window);
    if (!surface || lost_) return;
    configure(*surface);
    updateTitle(*surface);
    if (surface->mapped) restack();
}

void X11Display::windowBecameKey(Window& window) {
    for (auto& surface : surfaces_) {
        if (surface->raw != &window && surface->wantsKeyboard) {
            releaseKeyboard(*surface);
            surface->wantsKeyboard = false;
        }
    }
    Surface* surface = surfaceFor(window);
    if (!surface || !surface->mapped) return;
    surface->wantsKeyboard = true;
    if (surface->viewable) grabKeyboard(*surface);
}

void X11Display::windowClosed(Window& window) {
    for (auto it = surfaces_.begin(); it != surfaces_.end(); ++it) {
        if ((*it)->raw == &window) {
            destroySurface(**it);
            surfaces_.erase(it);
            if (!lost_) xcb_flush(connection_);
            return;
        }
    }
}

void X11Display::windowDestroyed(Window* window) {
    if (window) windowClosed(*window);
}

std::optional<Point> X11Display::pointerLocation() {
    if (lost_) return std::nullopt;
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!reply) return std::nullopt;
    return coordinates_.pointToGlobal(reply->root_x, reply->root_y);
}

void X11Display::beep() {
    if (lost_) return;
    xcb_bell(connection_, 0);
    xcb_flush(connection_);
}

void X11Display::prepareContent(View& content, const Rect& frame) {
    if (lost_) return;
    const int width = static_cast<int>(std::lround(frame.width()));
    const int height = static_cast<int>(std::lround(frame.height()));
    if (width <= 0 || height <= 0) return;
    // Frames are drawn at one pixel per point by this painter, so what this draws is what the
    // window's frames will find in its caches.
    if (ImageRef picture = rootPicture(frame)) painter_.images().surface(picture);
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(scratch) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(scratch);
        painter_.paintRoot(cr, content, frame.size, 1);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(scratch);
    prepareBuffers(frame);
}

void X11Display::prepareBuffers(const Rect& frame) {
    // The window's first frames would otherwise make both of its buffers, and the first write
    // into each one costs the kernel a fresh page for every 4 KiB of it: made and written to now,
    // they wait among the spares, which is where every later show finds them anyway.
    int x = 0, y = 0, width = 0, height = 0;
    coordinates_.toRoot(frame, x, y, width, height);
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The window prepared for is a borderless one (an overlay), so its frames take the visual
    // ensureSurface gives such a window.
    const bool argb = argbVisual_ && hasCompositor();
    const bool shared = sharedMemory_ && (argb ? argbPutsDirectly_ : rootPutsDirectly_);
    size_t ready = 0;
    for (const auto& spare : spareBuffers_) {
        if (spare->width() == width && spare->height() == height && spare->isShared() == shared) ++ready;
    }
    for (; ready < kSpareBuffers; ++ready) {
        auto buffer = std::make_unique<X11FrameBuffer>(connection_, width, height, shared);
        if (!buffer->isValid()) return;
        cairo_surface_t* pixels = buffer->surface();
        cairo_surface_flush(pixels);
        std::memset(cairo_image_surface_get_data(pixels), 0,
                    static_cast<size_t>(cairo_image_surface_get_stride(pixels)) * static_cast<size_t>(height));
        cairo_surface_mark_dirty(pixels);
        keepSpare(std::move(buffer));
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void X11Display::readEvents() {
    if (lost_) return;
    const unsigned long long before = framesPresented_;
    bool dispatchedAny = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const unsigned long long dispatchedBefore = dispatchedCount_;
        handleEvent(event);
        std::free(event);
        dispatchedAny = dispatchedAny || dispatchedCount_ != dispatchedBefore;
        if (lost_) return;
    }
    (void)before;
    if (!dispatchedAny) ++quietRuns_;
    if (xcb_connection_has_error(connection_)) connectionLost();
}

void X11Display::dispatch(const Event& event) {
    ++dispatchedCount_;
    if (event.window && event.isMouse()) {
        // Keep the layer's pointer where the server says it is.
    }
    Application::shared().sendEvent(event);
}

uint64_t X11Display::modifierFlags() const {
    if (!xkbState_) return 0;
    uint64_t flags = 0;
    if (xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kShift;
    if (xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kCapsLock;
    if (xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kControl;
    if (xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kOption;
    if (xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kCommand;
    return flags;
}

void X11Display::handleEvent(xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
        auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
        if (++errorCount_ <= kMaximumLoggedErrors) {
            std::fprintf(stderr, "display: X error %u for request %u.%u on resource 0x%x\n", error->error_code,
                         error->major_code, error->minor_code, error->resource_id);
        } else if (errorCount_ == kMaximumLoggedErrors + 1) {
            std::fprintf(stderr, "display: further X errors are not written\n");
        }
        return;
    }
    if (xkbEventBase_ && type == xkbEventBase_) {
        handleXkbEvent(event);
        return;
    }
    if (frameClock_ && frameClock_->handleEvent(event)) return;
    if (hasRandr_ && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                      type == randrEventBase_ + XCB_RANDR_NOTIFY)) {
        refreshScreens();
        ++dispatchedCount_;
        return;
    }
    if (selections_ && selections_->handleEvent(event)) return;
    switch (type) {
    case XCB_GE_GENERIC:
        handleInputEvent(reinterpret_cast<xcb_ge_generic_event_t*>(event));
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        handleKey(reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
        break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        // Only without XInput 2: the core pointer events.
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        PointerInput input{e->event, double(e->event_x), double(e->event_y), double(e->root_x), double(e->root_y),
                           flagsFromCoreMask(e->state)};
        if (type == XCB_BUTTON_PRESS) pointerButton(input, e->detail, true, false);
        else pointerButton(input, e->detail, false, false);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        PointerInput input{e->event, double(e->event_x), double(e->event_y), double(e->root_x), double(e->root_y),
                           flagsFromCoreMask(e->state)};
        pointerMotion(input);
        break;
    }
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        if (Surface* surface = surfaceForId(e->window); surface && e->count == 0) {
            if (surface->hasFrame && surface->buffers[surface->front]) {
                putFrame(*surface, *surface->buffers[surface->front]);
            } else {
                exposed_ = true;
            }
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (Surface* surface = surfaceForId(e->window)) {
            surface->viewable = true;
            if (surface->wantsKeyboard) grabKeyboard(*surface);
            grabPointer(*surface);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        if (Surface* surface = surfaceForId(e->window)) {
            surface->viewable = false;
            surface->keyboardGrabbed = false;
            surface->pointerGrabbed = false;
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        Surface* surface = surfaceForId(e->window);
        if (!surface || surface->overrideRedirect) break;
        // A window manager moved or resized a managed window; the layer's frame follows. Only
        // synthetic notices carry root coordinates (a real one is relative to the frame).
        auto window = surface->window.lock();
        if (!window) break;
        int x = surface->x, y = surface->y;
        if (event->response_type & 0x80) {
            x = e->x;
            y = e->y;
        }
        if (x == surface->x && y == surface->y && e->width == surface->width && e->height == surface->height) break;
        surface->x = x;
        surface->y = y;
        if (e->width != surface->width || e->height != surface->height) {
            surface->width = e->width;
            surface->height = e->height;
            cairo_xcb_surface_set_size(surface->target, e->width, e->height);
            forgetFrames(*surface);
        }
        window->setFrame(coordinates_.toGlobal(x, y, e->width, e->height));
        ++dispatchedCount_;
        break;
    }
    case XCB_FOCUS_IN: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(event);
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) break;
        if (Surface* surface = surfaceForId(e->event)) {
            if (auto window = surface->window.lock()) {
                Application::shared().activate(true);
                window->makeKeyWindow();
                ++dispatchedCount_;
            }
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (e->type == atom("WM_PROTOCOLS") && e->format == 32 && e->data.data32[0] == atom("WM_DELETE_WINDOW")) {
            if (Surface* surface = surfaceForId(e->window)) {
                if (auto window = surface->window.lock()) {
                    window->close();
                    ++dispatchedCount_;
                }
            }
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == root_ && e->atom == atom("_XROOTPMAP_ID")) {
            rootPictureRead_ = false;
            rootPixmap_ = 0;
            rootImage_.reset();
            rootCrops_.clear();
            // A setter may draw a new picture into the pixmap it published before.
            ++rootGeneration_;
            // Windows laid over the desktop show the new picture.
            ++dispatchedCount_;
        }
        break;
    }
    default:
        break;
    }
}

void X11Display::handleInputEvent(xcb_ge_generic_event_t* event) {
    if (!hasInput2_ || event->extension != inputOpcode_) return;
    switch (event->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION: {
        auto* e = reinterpret_cast<xcb_input_button_press_event_t*>(event);
        PointerInput input{e->event, fp1616(e->event_x), fp1616(e->event_y), fp1616(e->root_x),
                           fp1616(e->root_y), flagsFromCoreMask(e->mods.effective)};
        if (event->event_type == XCB_INPUT_MOTION) {
            scrollValuators(e, input);
            pointerMotion(input);
        } else {
            const bool emulated = (e->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0;
            pointerButton(input, e->detail, event->event_type == XCB_INPUT_BUTTON_PRESS, emulated);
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
        auto location = pointerLocation();
        if (!location) break;
        for (auto& surface : surfaces_) {
            auto window = surface->window.lock();
            if (surface->mapped && window && window->frame().contains(*location)) return;
        }
        Event global = Event::mouse(e->detail == 1 ? EventType::LeftMouseDown : EventType::RightMouseDown, *location);
        Event::setMouseLocation(*location);
        ++dispatchedCount_;
        EventMonitor::dispatchGlobal(global);
        break;
    }
    case XCB_INPUT_RAW_KEY_PRESS: {
        auto* e = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        for (auto& surface : surfaces_) {
            if (surface->keyboardGrabbed) return;
        }
        if (focusInside()) return;
        if (!xkbState_) return;
        const xkb_keysym_t keysym = xkb_state_key_get_one_sym(xkbState_, e->detail);
        const auto code = virtualKeyCodeForKeysym(keysym);
        if (!code) return;
        Event global = Event::key(EventType::KeyDown, *code, utf8ForKeysym(keysym), modifierFlags());
        ++dispatchedCount_;
        EventMonitor::dispatchGlobal(global);
        break;
    }
    case XCB_INPUT_HIERARCHY:
    case XCB_INPUT_DEVICE_CHANGED:
        queryDevices();
        break;
    default:
        break;
    }
}

bool X11Display::focusInside() {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply && surfaceForId(reply->focus) != nullptr;
}

void X11Display::scrollValuators(const xcb_input_button_press_event_t* e, const PointerInput& input) {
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
    Surface* surface = surfaceForId(input.window);
    auto window = surface ? surface->window.lock() : nullptr;
    if (!window) return;
    Event base;
    base.window = window.get();
    base.locationInWindow = {input.x, surface->height - input.y};
    base.modifierFlags = input.modifiers;
    scrolledByValuators_ = true;
    scroll_->scroll(incrementsX, incrementsY, device.touchpad, base);
}

void X11Display::pointerButton(const PointerInput& input, uint32_t button, bool press, bool emulated) {
    Surface* surface = surfaceForId(input.window);
    auto window = surface ? surface->window.lock() : nullptr;
    if (!window) return;
    const Point global = coordinates_.pointToGlobal(input.rootX, input.rootY);
    Event::setMouseLocation(global);
    const Point location{input.x, surface->height - input.y};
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
    dispatch(event);
}

void X11Display::pointerMotion(const PointerInput& input) {
    Surface* surface = surfaceForId(input.window);
    auto window = surface ? surface->window.lock() : nullptr;
    if (!window) return;
    Event::setMouseLocation(coordinates_.pointToGlobal(input.rootX, input.rootY));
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
    const Point location{input.x, surface->height - input.y};
    dispatch(Event::mouse(type, location, window.get(), clickCount_, input.modifiers));
}

void X11Display::handleKey(xcb_key_press_event_t* event, bool press) {
    if (!xkbState_) return;
    const xkb_keycode_t code = event->detail;
    xkb_keysym_t keysym = xkb_state_key_get_one_sym(xkbState_, code);
    Surface* surface = surfaceForId(event->event);
    // The server reports a grabbed key on the focused window when that is one of ours too (a
    // menu popped up over the settings window): the window that holds the keyboard gets it.
    for (auto& grabbing : surfaces_) {
        if (grabbing->keyboardGrabbed) surface = grabbing.get();
    }
    auto window = surface ? surface->window.lock() : nullptr;

    if (isModifierKeysym(keysym)) {
        // The server's state notice for this key comes after it; the flags already show the key.
        uint64_t flags = flagsFromCoreMask(event->state);
        uint64_t bit = 0;
        switch (keysym) {
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: bit = modifier::kShift; break;
        case XKB_KEY_Control_L: case XKB_KEY_Control_R: bit = modifier::kControl; break;
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: bit = modifier::kOption; break;
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: bit = modifier::kCommand; break;
        case XKB_KEY_Caps_Lock: bit = modifier::kCapsLock; break;
        default: break;
        }
        flags = press ? (flags | bit) : (flags & ~bit);
        Event changed = Event::key(EventType::FlagsChanged, virtualKeyCodeForKeysym(keysym).value_or(0), {}, flags,
                                   window.get());
        dispatch(changed);
        return;
    }

    std::string characters;
    if (press && composeState_ && xkb_compose_state_feed(composeState_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(composeState_)) {
        case XKB_COMPOSE_COMPOSING:
            return;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(composeState_);
            return;
        case XKB_COMPOSE_COMPOSED: {
            char buffer[64] = {};
            xkb_compose_state_get_utf8(composeState_, buffer, sizeof buffer);
            characters = buffer;
            const xkb_keysym_t composed = xkb_compose_state_get_one_sym(composeState_);
            if (composed != XKB_KEY_NoSymbol) keysym = composed;
            xkb_compose_state_reset(composeState_);
            break;
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (characters.empty()) {
        char buffer[64] = {};
        xkb_state_key_get_utf8(xkbState_, code, buffer, sizeof buffer);
        characters = buffer;
    }
    // The key's own symbol, without the modifiers: the first level of the active layout.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(xkbState_, code);
    const xkb_keysym_t* plain = nullptr;
    const int plainCount = xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &plain);
    const xkb_keysym_t base = plainCount > 0 ? plain[0] : keysym;
    auto virtualCode = virtualKeyCodeForKeysym(keysym);
    if (!virtualCode) virtualCode = virtualKeyCodeForKeysym(base);
    if (!virtualCode) {
        // Letters of a non-Latin layout: the key's place in the first layout names it.
        const xkb_keysym_t* first = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &first) > 0) {
            virtualCode = virtualKeyCodeForKeysym(first[0]);
        }
    }
    const bool repeat = press && keysDown_.count(static_cast<uint8_t>(code)) > 0;
    if (press) keysDown_.insert(static_cast<uint8_t>(code));
    else keysDown_.erase(static_cast<uint8_t>(code));

    Event key = Event::key(press ? EventType::KeyDown : EventType::KeyUp, virtualCode.value_or(kUnknownKeyCode),
                           characters, modifierFlags() | keyFlags(keysym), window.get());
    key.charactersIgnoringModifiers = utf8ForKeysym(base);
    if (key.charactersIgnoringModifiers.empty()) key.charactersIgnoringModifiers = characters;
    key.isARepeat = repeat;
    dispatch(key);
}

void X11Display::handleXkbEvent(xcb_generic_event_t* event) {
    struct Any {
        uint8_t responseType;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };
    const auto* any = reinterpret_cast<const Any*>(event);
    if (any->deviceID != keyboardDevice_) return;
    if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
        xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(xkbContext_, connection_, keyboardDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return;
        xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, keyboardDevice_);
        if (!state) {
            xkb_keymap_unref(keymap);
            return;
        }
        if (xkbState_) xkb_state_unref(xkbState_);
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        xkbState_ = state;
    } else if (any->xkbType == XCB_XKB_STATE_NOTIFY && xkbState_) {
        const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        xkb_state_update_mask(xkbState_, state->baseMods, state->latchedMods, state->lockedMods,
                              static_cast<xkb_layout_index_t>(state->baseGroup),
                              static_cast<xkb_layout_index_t>(state->latchedGroup),
                              static_cast<xkb_layout_index_t>(state->lockedGroup));
    }
}

void X11Display::connectionLost() {
    if (lost_) return;
    lost_ = true;
    std::fprintf(stderr, "display: the connection to the X server %s was lost; ending\n", displayName_.c_str());
    if (source_) source_->cancel();
    if (frameClock_) frameClock_->stop();
    for (auto& surface : surfaces_) {
        if (surface->target) {
            cairo_surface_finish(surface->target);
            cairo_surface_destroy(surface->target);
            surface->target = nullptr;
        }
        for (auto& buffer : surface->buffers) {
            if (buffer) buffer->connectionLost();
        }
        surface->mapped = false;
    }
    spareBuffers_.clear();
    setLiveWindowServer(std::nullopt);
    // Every screen went with the server: windows close as they do when their screen goes (the
    // overlay saves its arrangement), and then the application ends.
    Screen::setScreens({});
    RunLoop::main().post([] {
        Application::shared().terminate();
        RunLoop::main().stop();
    });
}

// ---------------------------------------------------------------------------------------------
// Frames

void X11Display::beforeWaiting() {
    if (lost_) return;
    const unsigned long long ran = RunLoop::main().ranCount();
    bool worked = exposed_ || frameDue_ || ran - lastRanCount_ > quietRuns_;
    lastRanCount_ = ran;
    quietRuns_ = 0;
    exposed_ = false;
    // A tick draws at once; anything more in this wait waits for the next one.
    bool ticked = frameDue_;
    frameDue_ = false;
    // Events that arrive while a request waits for its reply (painting asks the server for the
    // desktop picture, a show request for the pointer) land in the connection's queue, and no poll
    // wakes for them: handle them here, and draw again for what they changed.
    for (int round = 0; round < kQueuedEventRounds; ++round) {
        if (drainQueuedEvents()) worked = true;
        if (lost_) return;
        if (!worked) break;
        if (!ticked && !frameClock_->mayDrawNow(Clock::now())) {
            // A frame was drawn during this interval: this one waits for the next tick.
            frameClock_->requestTick();
            break;
        }
        ticked = false;
        paintFrames();
        xcb_flush(connection_);
        worked = false;
    }
    if (drainQueuedEvents()) {
        // Still more: come back on the next turn instead of sleeping on them.
        RunLoop::main().post([] {});
    }
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) connectionLost();
}

bool X11Display::drainQueuedEvents() {
    bool changed = false;
    while (!lost_) {
        xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_);
        if (!event) break;
        const unsigned long long dispatchedBefore = dispatchedCount_;
        const bool exposedBefore = exposed_;
        handleEvent(event);
        std::free(event);
        // A notice that changes nothing on screen (a window mapped, focus moved) draws nothing again,
        // as in readEvents().
        changed = changed || dispatchedCount_ != dispatchedBefore || (exposed_ && !exposedBefore);
    }
    return changed;
}

void X11Display::scheduleFrame() {
    if (!lost_) frameClock_->requestTick();
}

void X11Display::paintFrames() {
    const double started = Clock::now();
    bool animating = false;
    bool drawn = false;
    for (auto& surface : surfaces_) {
        auto window = surface->window.lock();
        if (!window || !surface->mapped || !window->isVisible() || window->isClosed()) continue;
        present(*surface);
        drawn = true;
        animating = animating || Painter::windowAnimates(*window);
    }
    if (drawn) frameClock_->frameDrawn(started);
    if (animating) scheduleFrame();
}

X11FrameBuffer* X11Display::backBuffer(Surface& surface) {
    auto& buffer = surface.buffers[surface.front == 0 ? 1 : 0];
    const bool shared = sharedMemory_ && putsDirectly(surface);
    if (buffer && buffer->width() == surface.width && buffer->height() == surface.height) return buffer.get();
    keepSpare(std::move(buffer));
    // Every show makes a new window of the screen's size: the buffers the last one left serve it.
    for (auto it = spareBuffers_.begin(); it != spareBuffers_.end(); ++it) {
        if ((*it)->width() == surface.width && (*it)->height() == surface.height && (*it)->isShared() == shared) {
            buffer = std::move(*it);
            spareBuffers_.erase(it);
            return buffer.get();
        }
    }
    buffer = std::make_unique<X11FrameBuffer>(connection_, surface.width, surface.height, shared);
    if (!buffer->isValid()) buffer.reset();
    return buffer.get();
}

void X11Display::keepSpare(std::unique_ptr<X11FrameBuffer> buffer) {
    if (!buffer || lost_) return;
    spareBuffers_.insert(spareBuffers_.begin(), std::move(buffer));
    if (spareBuffers_.size() > kSpareBuffers) spareBuffers_.resize(kSpareBuffers);
}

bool X11Display::putsDirectly(const Surface& surface) const {
    return surface.argb ? argbPutsDirectly_ : rootPutsDirectly_;
}

void X11Display::putFrame(Surface& surface, X11FrameBuffer& buffer) {
    if (putsDirectly(surface) && surface.gc) {
        buffer.put(surface.id, surface.gc, surface.argb ? 32 : screen_->root_depth);
    } else {
        upload(surface, buffer.surface());
    }
}

void X11Display::forgetFrames(Surface& surface) {
    surface.hasFrame = false;
    for (auto& buffer : surface.buffers) keepSpare(std::move(buffer));
}

void X11Display::present(Surface& surface) {
    auto window = surface.window.lock();
    if (!window || !surface.target) return;
    const auto started = std::chrono::steady_clock::now();
    // Frames are drawn into one of two buffers in turn, never into the one the server may still
    // be reading, and no frame allocates one of its own.
    X11FrameBuffer* buffer = backBuffer(surface);
    if (!buffer) return;
    cairo_t* cr = cairo_create(buffer->surface());
    // Without a compositor nothing shows through: a see-through window is laid over the desktop
    // picture, which is what lies under it on an empty desktop.
    const bool overDesktop = !surface.argb && (window->presentationAlpha() < 1 || !window->isOpaque());
    cairo_surface_t* desktop = nullptr;
    if (overDesktop) {
        if (ImageRef picture = rootPicture(window->frame())) desktop = painter_.images().surface(picture);
    }
    painter_.paintWindowOnDisplay(cr, *window, 1, overDesktop, desktop);
    cairo_destroy(cr);
    putFrame(surface, *buffer);
    surface.front = surface.front == 0 ? 1 : 0;
    surface.hasFrame = true;
    if (onFramePresented) {
        // Someone times the frames: the server has this one once it answers a request sent after it.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    lastFrameSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++framesPresented_;
    if (onFramePresented) onFramePresented(*window);
}

void X11Display::upload(Surface& surface, cairo_surface_t* frame) {
    if (!surface.target || !frame) return;
    cairo_t* cr = cairo_create(surface.target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.target);
}

// ---------------------------------------------------------------------------------------------
// Desktop picture

ImageRef X11Display::rootPicture(const Rect& globalFrame) {
    if (lost_) return nullptr;
    // The published pixmap is read once, and again only after the root window reported that the
    // property changed: a frame laid over the desktop never waits on the server for it.
    if (!rootPictureRead_) {
        rootPictureRead_ = true;
        rootPixmap_ = 0;
        rootImage_.reset();
        rootCrops_.clear();
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 0, 1),
            nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
            rootPixmap_ = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            if (rootPixmap_ != 0) rootImage_ = readPixmap(rootPixmap_);
        }
    }
    if (!rootImage_) return nullptr;
    const uint32_t pixmap = rootPixmap_;
    int x, y, width, height;
    coordinates_.toRoot(globalFrame, x, y, width, height);
    if (width <= 0 || height <= 0) return nullptr;
    const std::string key = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "x" +
                            std::to_string(height);
    if (auto it = rootCrops_.find(key); it != rootCrops_.end()) return it->second;
    // The server tiles a background pixmap that is smaller than the root; so does the cut.
    const Image& whole = *rootImage_;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        const int sy = ((y + row) % whole.pixelHeight() + whole.pixelHeight()) % whole.pixelHeight();
        for (int col = 0; col < width; ++col) {
            const int sx = ((x + col) % whole.pixelWidth() + whole.pixelWidth()) % whole.pixelWidth();
            std::memcpy(&rgba[(static_cast<size_t>(row) * width + col) * 4],
                        &whole.pixels()[(static_cast<size_t>(sy) * whole.pixelWidth() + sx) * 4], 4);
        }
    }
    auto crop = std::make_shared<Image>(width, height, std::move(rgba),
                                        Size(globalFrame.width(), globalFrame.height()));
    crop->setSourceIdentity("x11-root:" + displayName_ + "|" + std::to_string(pixmap) + "|" +
                            std::to_string(rootGeneration_) + "|" + key);
    rootCrops_[key] = crop;
    return crop;
}

ImageRef X11Display::readPixmap(uint32_t pixmap) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return nullptr;
    if (geometry->depth != 24 && geometry->depth != 32) return nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    if (!image) return nullptr;
    const int width = geometry->width, height = geometry->height;
    const size_t length = static_cast<size_t>(xcb_get_image_data_length(image.get()));
    if (length < static_cast<size_t>(width) * height * 4) return nullptr;
    const uint8_t* data = xcb_get_image_data(image.get());
    const size_t stride = length / height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + row * stride);
        for (int col = 0; col < width; ++col) {
            const uint32_t pixel = src[col];
            uint8_t* out = &rgba[(static_cast<size_t>(row) * width + col) * 4];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
            out[3] = 0xFF;
        }
    }
    return std::make_shared<Image>(width, height, std::move(rgba),
                                   Size(static_cast<double>(width), static_cast<double>(height)));
}

}  // namespace platform::x11
