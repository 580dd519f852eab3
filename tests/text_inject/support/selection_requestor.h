#pragma once

#include "text_inject/support/eventually.h"

#include <X11/Xlib.h>

namespace tide::testing {

// A client of its own, as the target application is: it asks for the clipboard with
// one of its windows and reads the answer.
class SelectionRequestor {
public:
    SelectionRequestor()
        : m_display(XOpenDisplay(nullptr))
        , m_window(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
    {
    }
    ~SelectionRequestor() { XCloseDisplay(m_display); }
    Window window() const { return m_window; }
    // Asks for the text and waits for the owner's answer.
    bool fetch()
    {
        Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XConvertSelection(m_display, clipboard, utf8, utf8, m_window, CurrentTime);
        XFlush(m_display);
        XEvent event;
        return eventually([&] { return XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event); });
    }

private:
    Display* m_display;
    Window m_window;
};

} // namespace tide::testing
