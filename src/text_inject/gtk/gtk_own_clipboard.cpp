#include "text_inject/gtk/gtk_own_clipboard.h"

#include "hostra/main_thread.h"
#include "text_inject/content_targets.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

namespace tide::text_inject::gtk {

namespace {

std::string atom_name(GdkAtom atom)
{
    std::unique_ptr<char, decltype(&g_free)> name(gdk_atom_name(atom), g_free);
    return name ? name.get() : "";
}

} // namespace

SelectionContent GtkOwnClipboard::read_text(Selection selection, std::size_t limit)
{
    GdkAtom atom = selection == Selection::Primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
    if (!hostra::is_main_thread())
        return m_system->read_text(selection, limit);
    GdkDisplay* display = gdk_display_get_default();
    if (display && gdk_selection_owner_get_for_display(display, atom))
        return save(selection);
    // Another program's clipboard may be slow to answer. The main loop keeps running
    // meanwhile, as it does while GTK itself waits for a clipboard: the page's other
    // commands (placing the overlay, starting the speech) must not queue behind the read.
    auto read = std::async(std::launch::async, [system = m_system, selection, limit] {
        SelectionContent content = system->read_text(selection, limit);
        g_main_context_wakeup(nullptr);
        return content;
    });
    while (read.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, TRUE);
    return read.get();
}

SelectionContent GtkOwnClipboard::save(Selection selection)
{
    GdkAtom atom = selection == Selection::Primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
    // GTK is the main thread's alone; elsewhere the system clipboard answers.
    GdkDisplay* display = hostra::is_main_thread() ? gdk_display_get_default() : nullptr;
    // GDK knows a window as the owner only when it is one of this process's own.
    if (!display || !gdk_selection_owner_get_for_display(display, atom))
        return m_system->save(selection);

    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, atom);
    GdkAtom* targets = nullptr;
    int count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count))
        return {SelectionContent::State::Held, {}, {}, false};
    std::unique_ptr<GdkAtom, decltype(&g_free)> owned_targets(targets, g_free);

    // The page's copies are small texts: no size bound is needed for what this
    // process itself holds.
    SelectionContent content {SelectionContent::State::Held, {}, {}, false};
    for (int i = 0; i < count; ++i) {
        std::string name = atom_name(targets[i]);
        if (!is_content_target(name))
            continue;
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, targets[i]);
        if (!data || gtk_selection_data_get_length(data) < 0) {
            content.not_kept.push_back(name + " (refused by its owner)");
        } else {
            const guchar* bytes = gtk_selection_data_get_data(data);
            content.forms.push_back({name, atom_name(gtk_selection_data_get_data_type(data)),
                                     gtk_selection_data_get_format(data),
                                     std::string(reinterpret_cast<const char*>(bytes),
                                                 std::size_t(gtk_selection_data_get_length(data)))});
        }
        if (data)
            gtk_selection_data_free(data);
    }
    return content;
}

} // namespace tide::text_inject::gtk
