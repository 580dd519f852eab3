#include "tray/tray_menu.h"

namespace tide::tray {

namespace {

// Until the tray exists there is no menu to rebuild, and a rebuild succeeds.
class NoTrayMenu final : public TrayMenu {
public:
    hostra::Result<void> update_tray_menu(hostra::AppHandle&) override { return {}; }
};

} // namespace

std::unique_ptr<TrayMenu> make_tray_menu() { return std::make_unique<NoTrayMenu>(); }

} // namespace tide::tray
