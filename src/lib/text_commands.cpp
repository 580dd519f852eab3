#include "lib/text_commands.h"

#include "lib/desktop_text_commands.h"
#include "mouse_hook/x11/x11_mouse_hook.h"
#include "text_inject/gtk/gtk_own_clipboard.h"
#include "text_inject/reply_context_reader.h"
#include "text_inject/x11/x11_desktop.h"

namespace tide {

namespace {

TextServices& process_services()
{
    // Never destroyed: the restore timer and the hook thread may still be running while
    // the process exits, and they must not find the services gone.
    static auto* services = [] {
        text_inject::Desktop desktop = text_inject::x11::make_x11_desktop();
        desktop.clipboard = std::make_shared<text_inject::gtk::GtkOwnClipboard>(std::move(desktop.clipboard));
        return new TextServices(std::move(desktop), std::make_shared<mouse_hook::x11::X11MouseHookBackend>());
    }();
    return *services;
}

} // namespace

std::unique_ptr<text_inject::TextCommands> make_text_commands()
{
    return std::make_unique<DesktopTextCommands>(process_services());
}

std::unique_ptr<hostra::ClipboardReader> make_reply_context_reader()
{
    return std::make_unique<text_inject::ReplyContextReader>(process_services().clipboard);
}

} // namespace tide
