#pragma once

#include "platform/ui/Event.h"

namespace platform {

// Something that can take input events. An event a responder does not handle travels up the chain:
// a view passes it to its superview, a window's content view to its window, and at the end of the
// chain an unhandled key press beeps.
class Responder {
public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool acceptsFirstResponder() const { return false; }
    // Asked when the window makes this the first responder (false refuses) and when it takes the
    // role away again (false keeps it).
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void rightMouseDown(const Event& event);
    virtual void rightMouseDragged(const Event& event);
    virtual void rightMouseUp(const Event& event);
    virtual void otherMouseDown(const Event& event);
    virtual void otherMouseDragged(const Event& event);
    virtual void otherMouseUp(const Event& event);
    virtual void mouseMoved(const Event& event);
    virtual void keyDown(const Event& event);
    virtual void keyUp(const Event& event);
    virtual void flagsChanged(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void magnify(const Event& event);
    virtual void smartMagnify(const Event& event);
    virtual void swipe(const Event& event);
    virtual void touchesBegan(const Event& event);
    virtual void touchesMoved(const Event& event);
    virtual void touchesEnded(const Event& event);
    virtual void touchesCancelled(const Event& event);

protected:
    // Reached by an event that no responder of the chain took.
    virtual void noResponderFor(const Event& event) {}
};

}  // namespace platform
