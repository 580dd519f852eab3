#pragma once

#include "hostra/asset_table.h"
#include "hostra/json.h"
#include "hostra/permissions/permission_set.h"
#include "manifest/semantic_version.h"
#include "manifest/tray_icon_config.h"
#include "manifest/window_config.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tide::manifest {

struct Identity {
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    // Names the per-user data folder and keys the single-instance guard.
    std::string identifier;
    std::string company_name;
};

struct BuildSettings {
    // Only a development build loads the page from here; a release build serves the
    // embedded assets and never contacts it.
    std::string dev_url;
    // Relative to the manifest's source folder; the build embeds what it holds.
    std::string frontend_dist;
};

// Read by packaging only; nothing here reaches the running program.
struct PackagingSettings {
    bool active = false;
    std::vector<std::string> icons;
};

struct AssetProtocolSettings {
    bool enabled = false;
    std::vector<std::string> scope;
};

// The page is served with a content security policy (see content_security_policy());
// every other switch here is off: no extra headers, no isolation layer of the
// manifest's kind (the framework keeps the command bridge out of the page's own
// script world by itself).
struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    std::map<std::string, std::string> extra_response_headers;
    bool freeze_prototype = false;
    bool disable_csp_modification = false;
    AssetProtocolSettings asset_protocol;
    bool isolation_layer = false;
    bool inject_global_page_api = false;
    bool gtk_application_id = false;
};

// The policy the page is served with: everything from the page itself, plus the
// addresses its build connects to (`connect_sources`, the backend's HTTP and WebSocket
// origins), and no plugins, frames of other origins or form targets.
std::string content_security_policy(std::string_view connect_sources);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::vector<std::string> authors;
    std::string description;
    std::string package_name;
};

// Pixels that live in static data for the whole run; the record only refers to them.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The compiled-in configuration the framework builds the application from. Built
// once, then handed over whole and never changed.
struct AppManifest {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::optional<TrayIconConfig> tray_icon;
    SecuritySettings security;
    BuildSettings build;
    PackagingSettings packaging;
    // Per-plugin configuration, keyed by plugin name.
    hostra::Json plugins;
    hostra::PermissionSet permissions;
    // The page's files, compressed, with the page script's hash.
    hostra::EmbeddedAssets assets;
    RgbaImage default_window_icon;
    RgbaImage tray_image;
    PackageInfo package;
};

// Fills in every value of the record. No side effects; it cannot fail.
AppManifest build_app_manifest();

} // namespace tide::manifest
