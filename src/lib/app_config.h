#pragma once

#include "hostra/app_config.h"
#include "manifest/app_manifest.h"

#include <memory>

namespace tide {

// The framework's configuration, made from the application's compiled-in manifest,
// which it keeps alive for the permission checks of the whole run.
hostra::AppConfig make_app_config(std::shared_ptr<const manifest::AppManifest> manifest);

} // namespace tide
