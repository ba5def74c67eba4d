/*
 * Serves and fetches the X CLIPBOARD and PRIMARY selections as text for the pasteboard interface.
 * setString stores text in a Selection slot (0 for the clipboard, 1 for PRIMARY) and claims
 * ownership, and serve answers other programs' SelectionRequest events from that slot.
 * requestString answers from the slot or queues the reply and calls convert. The owner's
 * SelectionNotify comes back through handleEvent to received, which reads the property and hands
 * the text to answer. A timer posted by convert calls answer with no text if the owner never
 * replies.
 */
#include "platform/x11/X11Selections.h"

#include <cstdlib>
#include <cstring>

namespace platform::x11 {

namespace {

// The most a reply carries in one piece, in 32-bit units.
constexpr uint32_t kMaximumReplyLength = 1u << 22;

// Converts UTF-8 to Latin-1 for STRING requests. ASCII passes through, and a two-byte sequence is
// decoded and kept when below U+0100: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Anything else,
// including longer sequences, becomes one '?' and its continuation bytes are skipped.
std::string latin1FromUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
        } else if ((byte & 0xE0) == 0xC0 && i + 1 < text.size()) {
            const unsigned code = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            out += code < 0x100 ? static_cast<char>(code) : '?';
            i += 2;
        } else {
            out += '?';
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// The inverse, for STRING replies: each byte at or above 0x80 becomes two bytes, so 0xE9 becomes
// 0xC3 0xA9.
std::string utf8FromLatin1(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

}  // namespace

X11Selections::X11Selections(xcb_connection_t* connection, xcb_window_t root) : connection_(connection) {
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A 1x1 input-only window at -1,-1 that acts as owner and requestor; the property-change mask
    // lets it hear its own properties change.
    xcb_create_window(connection_, 0, window_, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // Each intern waits for the server's reply, so construction makes seven round trips.
    targets_ = intern("TARGETS");
    utf8_ = intern("UTF8_STRING");
    text_ = intern("TEXT");
    incr_ = intern("INCR");
    selections_[0].atom = intern("CLIPBOARD");
    selections_[0].property = intern("VENNIC_CLIPBOARD");
    selections_[1].atom = XCB_ATOM_PRIMARY;
    selections_[1].property = intern("VENNIC_PRIMARY");
}

X11Selections::~X11Selections() {
    for (auto& selection : selections_) {
        // A pending timeout captures this, so it is cancelled before the object goes away.
        if (selection.timeout) selection.timeout->cancel();
    }
    xcb_destroy_window(connection_, window_);
}

xcb_atom_t X11Selections::intern(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    // A failed request gives no reply and yields XCB_ATOM_NONE; freeing a null reply does nothing.
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

X11Selections::Selection* X11Selections::selectionFor(xcb_atom_t atom) {
    for (auto& selection : selections_) {
        // NONE never matches, so a slot whose atom failed to intern is never picked by an event
        // naming NONE.
        if (selection.atom == atom && atom != XCB_ATOM_NONE) return &selection;
    }
    return nullptr;
}

void X11Selections::setString(Pasteboard::Kind kind, const std::string& text) {
    Selection& selection = selections_[kind == Pasteboard::Kind::Clipboard ? 0 : 1];
    // The text is stored before ownership is requested, so requests that follow find it; it stays
    // until a SelectionClear names this window.
    selection.owned = text;
    xcb_set_selection_owner(connection_, window_, selection.atom, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void X11Selections::requestString(Pasteboard::Kind kind, Pasteboard::Reply reply) {
    Selection& selection = selections_[kind == Pasteboard::Kind::Clipboard ? 0 : 1];
    if (selection.owned) {
        reply(selection.owned);
        return;
    }
    selection.waiting.push_back(std::move(reply));
    // Only the first waiter starts a conversion; later ones join it and get the same answer.
    if (selection.waiting.size() == 1) convert(selection, utf8_);
}

void X11Selections::convert(Selection& selection, xcb_atom_t target) {
    selection.asked = target;
    xcb_convert_selection(connection_, window_, selection.atom, target, selection.property, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    if (selection.timeout) selection.timeout->cancel();
    // The timer captures the atom rather than the reference and looks the slot up again when it
    // fires.
    const xcb_atom_t atom = selection.atom;
    selection.timeout = RunLoop::main().postAfter(kReplyTimeout, [this, atom] {
        if (Selection* waiting = selectionFor(atom)) answer(*waiting, std::nullopt);
    });
}

void X11Selections::answer(Selection& selection, std::optional<std::string> text) {
    if (selection.timeout) selection.timeout->cancel();
    selection.timeout.reset();
    selection.asked = XCB_ATOM_NONE;
    // The list is moved out before the callbacks run, so a callback that asks again queues into an
    // empty list and starts a new conversion.
    std::vector<Pasteboard::Reply> waiting = std::move(selection.waiting);
    selection.waiting.clear();
    for (auto& reply : waiting) reply(text);
}

bool X11Selections::handleEvent(xcb_generic_event_t* event) {
    // Masking with 0x7f drops the bit that marks events sent with SendEvent, so those are handled
    // too.
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        return true;
    case XCB_SELECTION_NOTIFY:
        received(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
        return true;
    case XCB_SELECTION_CLEAR: {
        auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        // Another program took the selection: what it holds is asked of it from now on.
        if (Selection* selection = selectionFor(clear->selection); selection && clear->owner == window_) {
            // Only a clear that names this window as owner drops the stored text.
            selection->owned.reset();
        }
        return true;
    }
    default:
        return false;
    }
}

void X11Selections::serve(const xcb_selection_request_event_t& request) {
    // Old clients name no property: the target's name is the property then.
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    Selection* selection = selectionFor(request.selection);
    if (!selection || !selection->owned) {
        // A NONE property in the notify tells the requestor the conversion was refused.
        property = XCB_ATOM_NONE;
    } else if (request.target == targets_) {
        const xcb_atom_t offered[] = {targets_, utf8_, text_, XCB_ATOM_STRING};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            4, offered);
    } else if (request.target == utf8_ || request.target == text_) {
        const std::string& text = *selection->owned;
        // TEXT is answered with the same UTF-8 bytes, typed UTF8_STRING.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8_, 8,
                            static_cast<uint32_t>(text.size()), text.data());
    } else if (request.target == XCB_ATOM_STRING) {
        const std::string text = latin1FromUtf8(*selection->owned);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(text.size()), text.data());
    } else {
        property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    // The notify goes to the requestor window with an empty event mask, and its time echoes the
    // request's.
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
}

void X11Selections::received(const xcb_selection_notify_event_t& notify) {
    Selection* selection = selectionFor(notify.selection);
    // A notify that arrives after the timeout has already answered finds no waiters and is
    // dropped.
    if (!selection || notify.requestor != window_ || selection->waiting.empty()) return;
    if (notify.property == XCB_ATOM_NONE) {
        // No UTF-8 from this owner: Latin-1 is the other text every owner has.
        if (selection->asked == utf8_) {
            convert(*selection, XCB_ATOM_STRING);
        } else {
            answer(*selection, std::nullopt);
        }
        return;
    }
    // Reads up to kMaximumReplyLength 32-bit units of any type, and the 1 argument deletes the
    // property after the read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 1, window_, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaximumReplyLength),
        nullptr);
    std::optional<std::string> text;
    // Only 8-bit data that is not an INCR marker counts as text; a failed read or any other format
    // leaves text empty, and the waiters get nullopt.
    if (reply && reply->format == 8 && reply->type != incr_) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        std::string value(bytes, static_cast<size_t>(xcb_get_property_value_length(reply)));
        // STRING is Latin-1 and is widened to UTF-8; any other 8-bit type is passed on unchanged.
        text = reply->type == XCB_ATOM_STRING ? utf8FromLatin1(value) : value;
    }
    std::free(reply);
    answer(*selection, std::move(text));
}

}  // namespace platform::x11
