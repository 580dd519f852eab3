#pragma once

#include "text_inject/clipboard.h"
#include "text_inject/clock.h"
#include "text_inject/keyboard.h"
#include "text_inject/restore_timer.h"
#include "hostra/sleeper.h"
#include "text_inject/window_system.h"

#include <memory>

namespace tide::text_inject {

// Everything text insertion needs of the desktop. Shared pointers, because the delayed
// clipboard restore keeps the clipboard alive on the timer's thread.
struct Desktop {
    std::shared_ptr<Keyboard> keyboard;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<hostra::Sleeper> sleeper;
    std::shared_ptr<RestoreTimer> restore_timer;
    std::shared_ptr<Clock> clock;
};

} // namespace tide::text_inject
