#pragma once

#include "hostra/event_emitter.h"
#include "hostra/managed_state.h"
#include "hostra/resource_table.h"
#include "hostra/window.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace hostra {

// What command bodies, setup and the tray reach of the running application. The GTK
// application implements it; tests use a small fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The window with this label, or null when there is none (it may have been closed).
    virtual Window* get_window(std::string_view label) = 0;
    virtual EventEmitter& events() = 0;
    virtual ManagedState& state() = 0;
    // What the page keeps open between calls. Main thread only.
    virtual ResourceTable& resources() = 0;
    // The application identifier ("com.quillmarch.tide"), which also keys the
    // single-instance guard.
    virtual std::string identifier() const = 0;
    // The per-user data folder named after the application identifier.
    virtual std::filesystem::path app_data_dir() const = 0;
    // Ends the process with this exit code once the main loop regains control.
    virtual void exit(int code) = 0;
};

} // namespace hostra
