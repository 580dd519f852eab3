#pragma once

#include "mouse_hook/mouse_hook_backend.h"

namespace tide::mouse_hook::x11 {

// Button presses of the whole desktop as XInput 2 raw events on the root window, on the
// hook thread's own X connection. Nothing is grabbed, so every press still reaches its
// window.
class X11MouseHookBackend final : public MouseHookBackend {
public:
    hostra::Result<std::unique_ptr<InstalledMouseHook>> install() override;
};

} // namespace tide::mouse_hook::x11
