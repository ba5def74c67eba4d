/*
 * Runs X servers that belong to the test (Xvfb, or Xephyr nested in the current display) and
 * queries them over one xcb connection, alongside helpers that compare captured surfaces and read
 * process and profile state. launch picks a random unused display number and hands each try to
 * launchOn. launchOn starts the server with -displayfd, waits for it to report ready, then
 * connects and records the root window. connection_ and root_ are set only when that succeeds;
 * without them every query returns false or empty. stop tears down in reverse: the connection
 * first, then the process.
 */
#include "tests/live/LiveDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <limits>
#include <random>

#include "tests/support/TempDir.h"

namespace vntest {

namespace {

// Seconds allowed for a server to report ready, and for it to exit after SIGTERM.
constexpr double kStartTimeout = 10.0;
constexpr int kFirstDisplay = 100;
constexpr int kLastDisplay = 899;
constexpr int kDisplayAttempts = 20;

// Deleter for xcb reply structs, which are allocated with malloc and must be released with free.
template <typename T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};

}  // namespace

// Splits PATH on ':' and tests each entry for an executable `program`. The `<=` also visits the
// last entry. For "/usr/bin:/bin", the entries are "/usr/bin" (0–8) and "/bin" (9–13); then start
// becomes 14 and the loop ends. With PATH unset, the single empty entry makes the candidate the
// bare relative name.
bool XvfbServer::installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(int width, int height, const std::filesystem::path& folder, int depth) {
    // The screen spec is WIDTHxHEIGHTxDEPTH, e.g. 640x480x8 for a palette screen.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    return launch("Xvfb", {"-screen", "0", screen, "-nolisten", "tcp"}, folder);
}

bool XvfbServer::startNested(const std::vector<std::pair<int, int>>& screens, const std::filesystem::path& folder) {
    std::vector<std::string> arguments;
    for (const auto& [width, height] : screens) {
        // One "-screen WxH" pair per entry, in order. For example, {{800,600},{1024,768}} gives
        // -screen 800x600 -screen 1024x768, followed by +xinerama.
        arguments.insert(arguments.end(), {"-screen", std::to_string(width) + "x" + std::to_string(height)});
    }
    arguments.insert(arguments.end(), {"+xinerama", "-nolisten", "tcp"});
    return launch("Xephyr", std::move(arguments), folder);
}

bool XvfbServer::launch(const std::string& program, std::vector<std::string> arguments,
                        const std::filesystem::path& folder) {
    // A display number of our own, picked at random from :100-:899 among those no server holds
    // (its socket or lock file missing). Another program may take it first: then the server
    // exits at once, and the next number is tried.
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> numbers(kFirstDisplay, kLastDisplay);
    for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
        const int number = numbers(random);
        const std::string digits = std::to_string(number);
        const std::string taken[] = {std::string("/tmp/.X11-unix/X").append(digits),
                                     std::string("/tmp/.X").append(digits).append("-lock")};
        if (std::filesystem::exists(taken[0]) || std::filesystem::exists(taken[1])) continue;
        // `arguments` is copied into each try, so the display and -displayfd arguments that
        // launchOn prepends never pile up across attempts.
        if (launchOn(number, program, arguments, folder)) return true;
        // A server that started but did not become usable is ended and dropped, so the next number
        // starts from a clean slate.
        if (process_) {
            process_->signal(SIGTERM);
            process_->wait(kStartTimeout);
            process_.reset();
        }
    }
    return false;
}

bool XvfbServer::launchOn(int number, const std::string& program, std::vector<std::string> arguments,
                          const std::filesystem::path& folder) {
    const std::filesystem::path numberFile = folder / (program + "-display");
    // The server writes its display number to this descriptor, which it inherits, once it is ready.
    const int fd = ::open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string display = std::string(":").append(std::to_string(number));
    // Display and -displayfd go in front of the caller's arguments, giving for example ":417
    // -displayfd 5 -screen 0 640x480x24 -nolisten tcp".
    arguments.insert(arguments.begin(), {display, "-displayfd", std::to_string(fd)});
    process_ = std::make_unique<Child>(program, arguments, folder / (program + ".log"));
    ::close(fd);
    if (!process_->started()) return false;
    std::string written;
    // The wait ends either on a newline (the number has been written) or when the process exits,
    // as a server does at once when its display is taken.
    waitUntil(
        [&] {
            written = readFile(numberFile);
            return written.find('\n') != std::string::npos || process_->poll().has_value();
        },
        kStartTimeout);
    // Checked again because waitUntil may have timed out, and a server that wrote its number but
    // then died is no use either.
    if (written.find('\n') == std::string::npos || process_->poll().has_value()) return false;
    display_ = display;
    connection_ = xcb_connect(display_.c_str(), nullptr);
    // A connection that failed must still be released with xcb_disconnect, and connection_ is
    // cleared so running() stays false.
    if (!connection_ || xcb_connection_has_error(connection_)) {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    // Root of the first screen; grabs, tree queries, drawing and captures all work on this window.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
}

// Calling stop again does nothing, since both members are cleared; the destructor depends on this.
void XvfbServer::stop() {
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (process_) {
        process_->signal(SIGTERM);
        process_->wait(kStartTimeout);
        process_.reset();
    }
}

// Grabbing answers ALREADY_GRABBED when another client holds the device. A grab that succeeds
// means the device was free, and it is released at once so this connection does not become the
// holder. The flush sends those releases before returning.
bool XvfbServer::inputGrabbedByAnother() {
    if (!connection_) return false;
    std::unique_ptr<xcb_grab_pointer_reply_t, Freed<xcb_grab_pointer_reply_t>> pointer(xcb_grab_pointer_reply(
        connection_,
        xcb_grab_pointer(connection_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr));
    std::unique_ptr<xcb_grab_keyboard_reply_t, Freed<xcb_grab_keyboard_reply_t>> keyboard(xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    const bool pointerHeld = pointer && pointer->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    const bool keyboardHeld = keyboard && keyboard->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    return pointerHeld && keyboardHeld;
}

// QueryTree lists the root's children in stacking order, bottom first. Each child costs two round
// trips, and one that is not viewable, or whose reply fails, is left out.
std::vector<XvfbServer::WindowInfo> XvfbServer::viewableWindows() {
    std::vector<WindowInfo> windows;
    if (!connection_) return windows;
    std::unique_ptr<xcb_query_tree_reply_t, Freed<xcb_query_tree_reply_t>> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, Freed<xcb_get_window_attributes_reply_t>> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        std::unique_ptr<xcb_get_geometry_reply_t, Freed<xcb_get_geometry_reply_t>> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr));
        if (!geometry) continue;
        windows.push_back({children[i], geometry->x, geometry->y, geometry->width, geometry->height,
                           attributes->override_redirect != 0});
    }
    return windows;
}

bool XvfbServer::drawDesktop(uint32_t rgb) {
    if (!connection_) return false;
    const uint32_t background[] = {rgb};
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, background);
    // A width and height of 0 clear the window's full extent to its new background.
    xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
    // A reply to this round trip means the server has processed the drawing requests sent before
    // it, since requests are handled in order.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return true;
}

bool XvfbServer::publishRootPicture(uint32_t rgb) {
    if (!connection_) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // The pixmap matches the root's depth and the full screen size. It is not freed here, so the
    // property names a live pixmap for as long as this connection stays open.
    xcb_create_pixmap(connection_, screen->root_depth, pixmap, root_, screen->width_in_pixels,
                      screen->height_in_pixels);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    const uint32_t foreground[] = {rgb};
    xcb_create_gc(connection_, gc, pixmap, XCB_GC_FOREGROUND, foreground);
    const xcb_rectangle_t whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &whole);
    xcb_free_gc(connection_, gc);
    static const char kName[] = "_XROOTPMAP_ID";
    std::unique_ptr<xcb_intern_atom_reply_t, Freed<xcb_intern_atom_reply_t>> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr));
    if (!atom) return false;
    // One item of format 32: the pixmap's id.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // Done once the server answers a request sent after these.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return true;
}

std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> XvfbServer::capture(int x, int y, int width,
                                                                                   int height) {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> none(nullptr, cairo_surface_destroy);
    if (!connection_) return none;
    std::unique_ptr<xcb_get_image_reply_t, Freed<xcb_get_image_reply_t>> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr));
    if (!image) return none;
    const int length = xcb_get_image_data_length(image.get());
    // At least 4 bytes per pixel are required; anything shorter, such as an 8-bit palette screen's
    // image, returns no surface. sourceStride then absorbs any per-row padding the server adds.
    if (length < width * height * 4) return none;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo requires a flush before its pixel data is written directly, and mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int sourceStride = length / height;
    for (int row = 0; row < height; ++row) {
        std::memcpy(data + row * stride, xcb_get_image_data(image.get()) + row * sourceStride,
                    static_cast<size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(surface);
    return {surface, cairo_surface_destroy};
}

// Two null or differently sized surfaces give infinity. Only the low three bytes of each pixel
// word are compared (blue, green, red), ignoring the top byte. For example, 2x1 surfaces that
// differ by 30 in one pixel's red give 30 / 6 = 5.
double meanDifference(cairo_surface_t* a, cairo_surface_t* b) {
    if (!a || !b) return std::numeric_limits<double>::infinity();
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
        return std::numeric_limits<double>::infinity();
    }
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    double total = 0;
    for (int row = 0; row < height; ++row) {
        const auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                           row * cairo_image_surface_get_stride(a));
        const auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                           row * cairo_image_surface_get_stride(b));
        for (int col = 0; col < width; ++col) {
            for (int shift : {0, 8, 16}) {
                total += std::abs(static_cast<int>((pa[col] >> shift) & 0xFF) - static_cast<int>((pb[col] >> shift) & 0xFF));
            }
        }
    }
    return total / (3.0 * width * height);
}

void prepareLiveProfile(const AppTreeFixture& tree, ScopedEnvironment& env) {
    env.set("VENNIC_WALLPAPER", (sourceRoot() / "examples" / "wallpaper.png").string());
    env.unset("VENNIC_SNAPSHOT_DIR");
    env.unset("VENNIC_SCREENS");
    env.unset("UITEST_MODE");
    // Written under the tree's config/vennic folder.
    tree.dir().write("config/vennic/com.vennic.server.plist",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>overlayLaunchGuideShown</key><true/><key>launchAtLogin</key><false/></dict></plist>
)");
}

bool mediaRegistryWritten(const AppTreeFixture& tree) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A non-empty XDG_CACHE_HOME takes precedence over the home folder's .cache.
    const std::filesystem::path folder =
        (cache && *cache ? std::filesystem::path(cache) : tree.home() / ".cache") / "gstreamer-1.0";
    std::error_code error;
    // A missing folder sets `error` and yields no entries, so the result is false. rfind at
    // position 0 tests for the "registry." prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("registry.", 0) == 0) return true;
    }
    return false;
}

long cpuTicks(pid_t pid) {
    // An unreadable file leaves `text` empty; with no ')' the result is -1.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses can itself hold spaces or ')', so parsing starts after the
    // last ')'. Two characters later comes field 3 (state); fields 14 and 15 are utime and stime.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// True only when every compared channel matches; null or size-mismatched surfaces give infinity
// and so false.
bool samePixels(cairo_surface_t* a, cairo_surface_t* b) { return meanDifference(a, b) == 0; }

}  // namespace vntest
