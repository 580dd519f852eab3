#pragma once

#include "mouse_hook/mouse_hook.h"
#include "text_inject/focus_tracker.h"
#include "text_inject/text_command_bodies.h"
#include "text_inject/text_injector.h"

namespace tide {

// Text insertion and the mouse hook as one process-wide set of services, whatever
// desktop they run on: the saved window and the mouse hook's state exist once.
struct TextServices {
    TextServices(text_inject::Desktop desktop, std::shared_ptr<mouse_hook::MouseHookBackend> hook_backend);

    // Also read by the page, for a reply context.
    std::shared_ptr<text_inject::Clipboard> clipboard;
    text_inject::FocusTracker focus;
    text_inject::TextInjector injector;
    mouse_hook::MouseHook mouse_hook;
};

// The text and mouse-hook command bodies the dispatcher and the tray call, over those
// services.
class DesktopTextCommands final : public text_inject::TextCommands {
public:
    explicit DesktopTextCommands(TextServices& services) : m_services(services) { }

    void inject_text(const std::string& text, const std::string& method, bool restore_focus,
                     InsertionDone done) override;
    void hand_over_clipboard() override;
    void save_focused_window() override;
    bool dictation_in_progress() override;
    hostra::Json get_cursor_position() override;
    void start_mouse_hook(hostra::AppHandle& app) override;
    void stop_mouse_hook() override;

private:
    TextServices& m_services;
};

} // namespace tide
