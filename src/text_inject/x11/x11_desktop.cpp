/*
 * Builds a Desktop from newly made X11 keyboard, clipboard and window system objects together with
 * a sleeper, a timer thread and a clock, each under shared ownership.
 */
#include "text_inject/x11/x11_desktop.h"

#include "text_inject/x11/x11_clipboard.h"
#include "text_inject/x11/x11_keyboard.h"
#include "text_inject/x11/x11_window_system.h"

namespace tide::text_inject::x11 {

Desktop make_x11_desktop()
{
    return Desktop {
        std::make_shared<X11Keyboard>(),
        std::make_shared<X11Clipboard>(),
        std::make_shared<X11WindowSystem>(),
        std::make_shared<hostra::SystemSleeper>(),
        std::make_shared<TimerThread>(),
        std::make_shared<SystemClock>(),
    };
}

} // namespace tide::text_inject::x11
