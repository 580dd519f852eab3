#pragma once

#include "hostra/result.h"
#include "tray/tray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tide::tray {

// The program's own tray icon "main_tray" on the desktop's notification area. It lives
// for the whole run, serves the dispatcher as its TrayMenu, and shows once setup calls
// create_tray(app) after the session was loaded.
std::unique_ptr<Tray> make_tray_menu(TrayCollaborators collaborators);

// The bare icon the application manifest declares as "main": this image, no menu and
// no handlers. Call on the main thread once GTK is initialised.
hostra::Result<void> create_manifest_tray_icon(const std::vector<std::uint8_t>& rgba, int width, int height);

} // namespace tide::tray
