/*
 * Carries out the text and mouse-hook commands on the shared TextServices, which must outlive the
 * command object. Apart from inject_text, which brings its completion callback to the right
 * thread, and get_cursor_position, which converts to JSON, the methods forward a single call.
 */
#include "lib/desktop_text_commands.h"

#include "hostra/main_thread.h"

#include <thread>

namespace tide {

// Members are initialised in the order they are declared, so focus must stay declared before
// injector, which is constructed with it. Several initialisers read desktop, so none may move from
// it.
TextServices::TextServices(text_inject::Desktop desktop, std::shared_ptr<mouse_hook::MouseHookBackend> hook_backend)
    : clipboard(desktop.clipboard)
    , focus(desktop.windows, desktop.sleeper)
    , injector(desktop, focus)
    , mouse_hook(std::move(hook_backend), desktop.sleeper)
{
}

void DesktopTextCommands::inject_text(const std::string& text, const std::string& method, bool restore_focus,
                                      InsertionDone done)
{
    // The typing thread ends a typed text's insertion; every other one ends before this returns.
    m_services.injector.inject_text(text, method, restore_focus,
                                    [done = std::move(done), caller = std::this_thread::get_id()](
                                        hostra::Result<text_inject::InsertionOutcome> outcome) mutable {
                                        // The same thread id means the insertion ended inside the
                                        // call, so done runs at once. Otherwise the typing thread
                                        // is reporting and the main loop has to run done. This
                                        // gives a main-thread answer only if inject_text was
                                        // called there.
                                        if (std::this_thread::get_id() == caller)
                                            return done(std::move(outcome));
                                        // The queued task takes ownership of done and outcome,
                                        // since the reporting thread goes on without waiting for
                                        // it.
                                        hostra::dispatch_to_main(
                                            [done = std::move(done), outcome = std::move(outcome)]() mutable {
                                                done(std::move(outcome));
                                            });
                                    });
}

void DesktopTextCommands::hand_over_clipboard() { m_services.injector.hand_over_clipboard(); }

void DesktopTextCommands::save_focused_window() { m_services.focus.save_focused_window(); }

bool DesktopTextCommands::dictation_in_progress() { return m_services.mouse_hook.watching(); }

hostra::Json DesktopTextCommands::get_cursor_position()
{
    auto point = m_services.focus.get_cursor_position();
    if (!point)
        return nullptr;
    return hostra::screen_point_to_json(*point);
}

void DesktopTextCommands::start_mouse_hook(hostra::AppHandle& app) { m_services.mouse_hook.start_mouse_hook(app); }

void DesktopTextCommands::stop_mouse_hook() { m_services.mouse_hook.stop_mouse_hook(); }

} // namespace tide
