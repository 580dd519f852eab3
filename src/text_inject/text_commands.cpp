#include "text_inject/text_commands.h"

#include "mouse_hook/x11/x11_mouse_hook.h"
#include "text_inject/desktop_text_commands.h"
#include "text_inject/gtk/gtk_own_clipboard.h"
#include "text_inject/reply_context_reader.h"
#include "text_inject/x11/x11_desktop.h"

namespace tide::text_inject {

namespace {

TextServices& process_services()
{
    // Never destroyed: the restore timer and the hook thread may still be running while
    // the process exits, and they must not find the services gone.
    static auto* services = [] {
        Desktop desktop = x11::make_x11_desktop();
        desktop.clipboard = std::make_shared<gtk::GtkOwnClipboard>(std::move(desktop.clipboard));
        return new TextServices(std::move(desktop), std::make_shared<mouse_hook::x11::X11MouseHookBackend>());
    }();
    return *services;
}

} // namespace

std::unique_ptr<TextCommands> make_text_commands()
{
    return std::make_unique<DesktopTextCommands>(process_services());
}

void save_focused_window() { process_services().focus.save_focused_window(); }

std::unique_ptr<hostra::ClipboardReader> make_reply_context_reader()
{
    return std::make_unique<ReplyContextReader>(process_services().clipboard);
}

} // namespace tide::text_inject
