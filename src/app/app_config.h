#pragma once

#include "hostra/app_config.h"

namespace tide::app {

// The framework's configuration, made from the application's compiled-in manifest.
hostra::AppConfig make_app_config();

} // namespace tide::app
