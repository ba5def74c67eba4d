/*
 * Gives every event method a default body that passes the event to nextResponder(). At the end of
 * the chain it calls noResponderFor(). Subclasses override only the events they handle.
 */
#include "platform/ui/Responder.h"

namespace platform {

// Each use of this macro expands to one forwarding definition with the same body.
#define VN_FORWARD(method)                          \
    void Responder::method(const Event& event) {    \
        if (Responder* next = nextResponder()) {    \
            next->method(event);                    \
        } else {                                    \
            noResponderFor(event);                  \
        }                                           \
    }

// This list must match the event methods declared in the header, 21 in all.
VN_FORWARD(mouseDown)
VN_FORWARD(mouseDragged)
VN_FORWARD(mouseUp)
VN_FORWARD(rightMouseDown)
VN_FORWARD(rightMouseDragged)
VN_FORWARD(rightMouseUp)
VN_FORWARD(otherMouseDown)
VN_FORWARD(otherMouseDragged)
VN_FORWARD(otherMouseUp)
VN_FORWARD(mouseMoved)
VN_FORWARD(keyDown)
VN_FORWARD(keyUp)
VN_FORWARD(flagsChanged)
VN_FORWARD(scrollWheel)
VN_FORWARD(magnify)
VN_FORWARD(smartMagnify)
VN_FORWARD(swipe)
VN_FORWARD(touchesBegan)
VN_FORWARD(touchesMoved)
VN_FORWARD(touchesEnded)
VN_FORWARD(touchesCancelled)

#undef VN_FORWARD

}  // namespace platform
