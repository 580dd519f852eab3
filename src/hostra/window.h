#pragma once

#include "hostra/geometry.h"
#include "hostra/result.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace hostra {

// A web-view window as commands and the tray see it. Every operation runs on the
// main thread and has taken effect when it returns.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual Result<void> set_size(LogicalSize size) = 0;
    virtual Result<void> set_position(PhysicalPosition position) = 0;
    virtual Result<void> center() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<PhysicalSize> outer_size() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<double> scale_factor() const = 0;
    // Whether the window is on screen now: shown, and not minimised by the window manager.
    // Any thread may read it, also after the window is gone (it then stays false).
    virtual std::shared_ptr<const std::atomic<bool>> on_screen() const = 0;
};

} // namespace hostra
