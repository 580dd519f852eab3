#pragma once

#include "tray/tray_menu_model.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace tide::tray::gtk {

using MenuEventHandler = std::function<void(const std::string& item_id)>;

// Builds a GtkMenu (floating, every entry shown) from the model. Picking an item calls
// the handler with the item's id on the main thread, after the activation signal has
// returned; once the handler is gone, picks are dropped.
GtkWidget* build_gtk_menu(const Menu& menu, const std::weak_ptr<MenuEventHandler>& on_item_picked);

} // namespace tide::tray::gtk
