#include "text_inject/gtk/gtk_own_clipboard.h"

#include "hostra/main_thread.h"

#include <gtk/gtk.h>

#include <memory>

namespace tide::text_inject::gtk {

ClipboardRead GtkOwnClipboard::read_text()
{
    // GTK is the main thread's alone; elsewhere (the restore's timer thread never reads)
    // the system clipboard answers.
    GdkDisplay* display = hostra::is_main_thread() ? gdk_display_get_default() : nullptr;
    // GDK knows a window as the owner only when it is one of this process's own.
    if (!display || !gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD))
        return m_system->read_text();

    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    std::unique_ptr<char, decltype(&g_free)> text(gtk_clipboard_wait_for_text(clipboard), g_free);
    if (!text)
        return {ClipboardReadStatus::NoText, {}};
    return {ClipboardReadStatus::Text, text.get()};
}

} // namespace tide::text_inject::gtk
