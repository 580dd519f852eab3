#pragma once

#include "hostra/result.h"
#include "text_inject/support/child_process.h"

#include <optional>
#include <string>

namespace tide::testing {

// An Xvfb server of the test's own, optionally with a window manager, made this
// process's DISPLAY while it lives. The desktop tests type, paste, move focus and click:
// on a display shared with other tests running at the same time, each would disturb
// the others.
class PrivateXServer {
public:
    enum class WindowManager { Bare, Openbox };
    static hostra::Result<PrivateXServer> start(WindowManager window_manager);
    PrivateXServer(PrivateXServer&&) = default;
    ~PrivateXServer();

    const std::string& display_name() const { return m_display_name; }

private:
    PrivateXServer(ChildProcess server, std::string display_name, std::string previous_display)
        : m_server(std::move(server))
        , m_display_name(std::move(display_name))
        , m_previous_display(std::move(previous_display))
    {
    }

    ChildProcess m_server;
    // Declared after the server so that it ends first.
    std::optional<ChildProcess> m_window_manager;
    std::string m_display_name;
    std::string m_previous_display;
};

// Why the desktop tests cannot run here, or nullopt when they can.
std::optional<std::string> desktop_session_missing();

} // namespace tide::testing
