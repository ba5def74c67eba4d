#include "platform/x11/X11Display.h"

#include <cairo-xcb.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <bit>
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
#include "platform/x11/X11Atoms.h"
#include "platform/x11/X11FrameBuffer.h"
#include "platform/x11/X11FrameClock.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11RootPicture.h"
#include "platform/x11/X11Selections.h"
#include "platform/x11/X11Surface.h"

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

bool isRelevantWindow(const Window& window) { return dynamic_cast<const StatusBarWindow*>(&window) == nullptr; }

}  // namespace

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
    for (auto& surface : surfaces_) destroySurface(*surface);
    surfaces_.clear();
    presenter_.reset();
    pointer_.reset();
    keyboard_.reset();
    xcb_disconnect(connection_);
}

bool X11Display::chooseVisuals() {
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
    formats_.rootDepth = screen_->root_depth;
    formats_.rootPutsDirectly = takesFrames(rootVisual_, screen_->root_depth);
    formats_.argbPutsDirectly = takesFrames(argbVisual_, 32);
    formats_.sharedMemory = (formats_.rootPutsDirectly || formats_.argbPutsDirectly) &&
                            X11FrameBuffer::sharedMemoryAvailable(connection_);
    return true;
}


bool X11Display::setUp() {
    atoms_ = std::make_unique<X11Atoms>(connection_);
    if (!chooseVisuals()) return false;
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
    pointer_ = std::make_unique<X11Pointer>(connection_, root_, *atoms_, pointerHost());
    pointer_->setUp();
    keyboard_ = std::make_unique<X11Keyboard>(connection_);
    keyboard_->setUp();
    rootPicture_ = std::make_unique<X11RootPicture>(connection_, root_, (*atoms_)("_XROOTPMAP_ID"), displayName_);
    presenter_ = std::make_unique<X11Presenter>(connection_, formats_,
                                                [this](const Rect& frame) { return rootPicture(frame); });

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

X11Surface* X11Display::surfaceFor(const Window& window) {
    for (auto& surface : surfaces_) {
        if (surface->raw == &window) return surface.get();
    }
    return nullptr;
}

X11Surface* X11Display::surfaceForId(xcb_window_t id) {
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
        connection_, xcb_get_selection_owner(connection_, (*atoms_)(name.c_str())), nullptr));
    return reply && reply->owner != XCB_NONE;
}

X11Surface* X11Display::ensureSurface(Window& window) {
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
    if (!pointer_->hasInput2()) {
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
    pointer_->selectWindowInput(surface->id);

    setWindowProperties(*surface, window);
    presenter_->attach(*surface, const_cast<xcb_visualtype_t*>(visual));
    Surface* raw = surface.get();
    surfaces_.push_back(std::move(surface));
    updateTitle(*raw);
    return raw;
}

void X11Display::setWindowProperties(Surface& surface, const Window& window) {
    // The instance and class names, each ended by a NUL: the product's folder name and its display name.
    const ProgramIdentity identity = ProgramIdentity::current();
    std::string windowClass = identity.folderName;
    windowClass += '\0';
    windowClass += identity.displayName;
    windowClass += '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(windowClass.size()), windowClass.data());
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, (*atoms_)("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    if (!surface.overrideRedirect) {
        const xcb_atom_t protocols[] = {(*atoms_)("WM_DELETE_WINDOW")};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, (*atoms_)("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32,
                            1, protocols);
        const xcb_atom_t type = (*atoms_)("_NET_WM_WINDOW_TYPE_NORMAL");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, (*atoms_)("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &type);
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_position(&hints, 1, surface.x, surface.y);
        xcb_icccm_size_hints_set_size(&hints, 1, surface.width, surface.height);
        // The least and the most the user may resize it to; a window whose two are equal is of
        // fixed size, and the window manager offers no resizing.
        const auto pixels = [](double points) { return std::max(1, static_cast<int>(std::lround(points))); };
        if (const Size min = window.minSize(); min.width > 0 && min.height > 0) {
            xcb_icccm_size_hints_set_min_size(&hints, pixels(min.width), pixels(min.height));
        }
        if (const Size max = window.maxSize(); max.width > 0 && max.height > 0) {
            xcb_icccm_size_hints_set_max_size(&hints, pixels(max.width), pixels(max.height));
        }
        xcb_icccm_set_wm_normal_hints(connection_, surface.id, &hints);
    }
}

void X11Display::destroySurface(Surface& surface) {
    presenter_->detach(surface);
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
        presenter_->forgetFrames(surface);
    }
}

void X11Display::updateTitle(Surface& surface) {
    auto window = surface.window.lock();
    if (!window || surface.overrideRedirect || lost_) return;
    const std::string& title = window->title();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, surface.id, (*atoms_)("_NET_WM_NAME"), (*atoms_)("UTF8_STRING"), 8,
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
    presenter_->forgetFrames(*surface);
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
    int x = 0, y = 0, width = 0, height = 0;
    coordinates_.toRoot(frame, x, y, width, height);
    // The window prepared for is a borderless one (an overlay), so its frames take the visual
    // ensureSurface gives such a window.
    presenter_->prepare(content, frame, std::max(width, 1), std::max(height, 1), argbVisual_ && hasCompositor());
    presenter_->prepareDevice(screen_->root, rootVisual_);
}

// ---------------------------------------------------------------------------------------------
// Events

void X11Display::readEvents() {
    if (lost_) return;
    bool dispatchedAny = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const unsigned long long dispatchedBefore = dispatchedCount_;
        handleEvent(event);
        std::free(event);
        dispatchedAny = dispatchedAny || dispatchedCount_ != dispatchedBefore;
        if (lost_) return;
    }
    if (!dispatchedAny) ++quietRuns_;
    if (xcb_connection_has_error(connection_)) connectionLost();
}

void X11Display::dispatch(const Event& event) {
    ++dispatchedCount_;
    Application::shared().sendEvent(event);
}

void X11Display::dispatchGlobal(const Event& event) {
    ++dispatchedCount_;
    EventMonitor::dispatchGlobal(event);
}

X11Pointer::Host X11Display::pointerHost() {
    X11Pointer::Host host;
    host.windowFor = [this](xcb_window_t id, int& height) -> std::shared_ptr<Window> {
        Surface* surface = surfaceForId(id);
        if (!surface) return nullptr;
        height = surface->height;
        return surface->window.lock();
    };
    host.toGlobal = [this](double x, double y) { return coordinates_.pointToGlobal(x, y); };
    host.location = [this] { return pointerLocation(); };
    host.insideOwnWindow = [this](Point point) {
        for (auto& surface : surfaces_) {
            auto window = surface->window.lock();
            if (surface->mapped && window && window->frame().contains(point)) return true;
        }
        return false;
    };
    host.dispatch = [this](const Event& event) { dispatch(event); };
    host.dispatchGlobal = [this](const Event& event) { dispatchGlobal(event); };
    host.rawKeyPress = [this](uint32_t code) { globalKey(code); };
    return host;
}

void X11Display::handleEvent(xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
        logError(*reinterpret_cast<xcb_generic_error_t*>(event));
        return;
    }
    if (keyboard_->handleEvent(event)) return;
    if (frameClock_ && frameClock_->handleEvent(event)) return;
    if (hasRandr_ && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                      type == randrEventBase_ + XCB_RANDR_NOTIFY)) {
        refreshScreens();
        ++dispatchedCount_;
        return;
    }
    if (selections_ && selections_->handleEvent(event)) return;
    if (rootPicture_->handleEvent(event)) {
        // Windows laid over the desktop show the new picture.
        ++dispatchedCount_;
        return;
    }
    if (pointer_->handleEvent(event)) return;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        handleKey(*reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
        return;
    }
    handleWindowEvent(event);
}

void X11Display::logError(const xcb_generic_error_t& error) {
    if (++errorCount_ <= kMaximumLoggedErrors) {
        std::fprintf(stderr, "display: X error %u for request %u.%u on resource 0x%x\n", error.error_code,
                     error.major_code, error.minor_code, error.resource_id);
    } else if (errorCount_ == kMaximumLoggedErrors + 1) {
        std::fprintf(stderr, "display: further X errors are not written\n");
    }
}

void X11Display::handleWindowEvent(xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        if (Surface* surface = surfaceForId(e->window); surface && e->count == 0) {
            if (!presenter_->presentAgain(*surface)) exposed_ = true;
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
            presenter_->forgetFrames(*surface);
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
        X11Atoms& atom = *atoms_;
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
    default:
        break;
    }
}

void X11Display::handleKey(const xcb_key_press_event_t& event, bool press) {
    Surface* surface = surfaceForId(event.event);
    // The server reports a grabbed key on the focused window when that is one of ours too (a
    // menu popped up over the settings window): the window that holds the keyboard gets it.
    for (auto& grabbing : surfaces_) {
        if (grabbing->keyboardGrabbed) surface = grabbing.get();
    }
    auto window = surface ? surface->window.lock() : nullptr;
    if (auto key = keyboard_->keyEvent(event, press, window.get())) dispatch(*key);
}

void X11Display::globalKey(uint32_t code) {
    // Only keys that go to another program: the launcher's own windows see theirs as key events.
    for (auto& surface : surfaces_) {
        if (surface->keyboardGrabbed) return;
    }
    if (focusInside()) return;
    if (auto key = keyboard_->globalKeyDown(code)) dispatchGlobal(*key);
}

bool X11Display::focusInside() {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply && surfaceForId(reply->focus) != nullptr;
}

void X11Display::connectionLost() {
    if (lost_) return;
    lost_ = true;
    std::fprintf(stderr, "display: the connection to the X server %s was lost; ending\n", displayName_.c_str());
    if (source_) source_->cancel();
    if (frameClock_) frameClock_->stop();
    presenter_->connectionLost();
    for (auto& surface : surfaces_) {
        presenter_->detach(*surface);
        surface->mapped = false;
    }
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
        presenter_->present(*surface, *window, static_cast<bool>(onFramePresented));
        if (onFramePresented) onFramePresented(*window);
        drawn = true;
        animating = animating || Painter::windowAnimates(*window);
    }
    if (drawn) frameClock_->frameDrawn(started);
    if (animating) scheduleFrame();
}

unsigned long long X11Display::framesPresented() const { return presenter_ ? presenter_->framesPresented() : 0; }

double X11Display::lastFrameSeconds() const { return presenter_ ? presenter_->lastFrameSeconds() : 0; }

// ---------------------------------------------------------------------------------------------
// Desktop picture

ImageRef X11Display::rootPicture(const Rect& globalFrame) {
    if (lost_) return nullptr;
    int x, y, width, height;
    coordinates_.toRoot(globalFrame, x, y, width, height);
    return rootPicture_->cut(x, y, width, height, Size(globalFrame.width(), globalFrame.height()));
}

}  // namespace platform::x11
