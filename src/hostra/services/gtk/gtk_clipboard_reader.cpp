/*
 * Asks GTK for the clipboard as text, turns a NULL answer into an error, and copies the string
 * before GLib's buffer is freed.
 */
#include "hostra/services/gtk/gtk_clipboard_reader.h"

#include <gtk/gtk.h>

#include <memory>

namespace hostra {

Result<std::string> GtkClipboardReader::read_text()
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::unique_ptr<char, decltype(&g_free)> text(gtk_clipboard_wait_for_text(clipboard), g_free);
    if (!text)
        return make_error("The clipboard holds no text");
    return std::string(text.get());
}

} // namespace hostra
