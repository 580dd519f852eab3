#pragma once

#include "hostra/permissions/permission_set.h"

namespace tide::manifest {

// The platform commands window "main" may call from the application's own page, their
// scopes, and the plugins' permission catalogue.
hostra::PermissionSet build_permission_set();

} // namespace tide::manifest
