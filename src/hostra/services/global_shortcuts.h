#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hostra {

enum class ShortcutState { Pressed, Released };

inline const char* to_string(ShortcutState state)
{
    return state == ShortcutState::Pressed ? "Pressed" : "Released";
}

struct ShortcutEvent {
    std::string shortcut; // the accelerator text it was registered with
    std::uint32_t id = 0; // Accelerator::id()
    ShortcutState state = ShortcutState::Pressed;
    bool operator==(const ShortcutEvent&) const = default;
};

using OnShortcutEvent = std::function<void(const ShortcutEvent&)>;

// System-wide key combinations. One press of a combination reports Pressed once when
// its key goes down, however long it is held, and Released when that key comes up.
// Every call and every report happens on the main thread.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Fails for an accelerator that does not parse, one already registered here, and a
    // combination that another application holds.
    virtual Result<void> register_shortcut(std::string_view accelerator, OnShortcutEvent on_event) = 0;
    // Succeeds when the combination was not registered.
    virtual Result<void> unregister_shortcut(std::string_view accelerator) = 0;
    virtual Result<bool> is_registered(std::string_view accelerator) = 0;
};

} // namespace hostra
