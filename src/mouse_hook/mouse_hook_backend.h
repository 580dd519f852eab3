#pragma once

#include "hostra/result.h"
#include "hostra/screen_point.h"

#include <memory>

namespace tide::mouse_hook {

enum class MouseButton { Left, Middle, Right, Other };

struct MouseButtonPress {
    MouseButton button = MouseButton::Other;
    hostra::ScreenPoint point;
};

struct HookWait {
    enum class Outcome {
        Pressed,
        // wake() was called.
        Woken,
        // The desktop connection is gone; no press will come any more.
        Lost,
    };
    Outcome outcome = Outcome::Woken;
    MouseButtonPress press;
};

// A system-wide observer of mouse button presses. It only watches: every press still
// reaches the window under the cursor. Removed when destroyed.
class InstalledMouseHook {
public:
    virtual ~InstalledMouseHook() = default;
    // Blocks until a button is pressed anywhere on the desktop, wake() is called or the
    // hook is lost. Called only on the thread that installed the hook.
    virtual HookWait wait() = 0;
    // Makes the current wait, or the next one, return at once. Safe from any thread.
    virtual void wake() = 0;
};

class MouseHookBackend {
public:
    virtual ~MouseHookBackend() = default;
    // Called on the hook thread; the hook belongs to that thread. The error is the
    // system's own description of the failure.
    virtual hostra::Result<std::unique_ptr<InstalledMouseHook>> install() = 0;
};

} // namespace tide::mouse_hook
