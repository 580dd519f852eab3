#pragma once

#include "lib/command_bodies.h"

#include <memory>

namespace tide::tray {

std::unique_ptr<TrayMenu> make_tray_menu();

} // namespace tide::tray
