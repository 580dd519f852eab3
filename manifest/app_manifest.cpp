/*
 * Assembles the application's fixed configuration as one AppManifest value. build_app_manifest
 * fills the record from compile-time constants, small helpers for the window, tray and security
 * settings, and the separately built page assets and permission set. The assets must be in place
 * before the security settings, because the content security policy takes its connection sources
 * from them.
 */
#include "manifest/app_manifest.h"

#include "manifest/embedded_page.h"

#include "manifest/app_icons.h"
#include "manifest/permission_set.h"

#ifndef TIDE_VERSION
#error "TIDE_VERSION must carry the project's version"
#endif

namespace tide::manifest {

namespace {

constexpr std::string_view product_name = "Quillmarch Tide";
constexpr std::string_view version_text = TIDE_VERSION;
// Parsed by the compiler, so a malformed TIDE_VERSION stops the build and the later *version needs
// no check.
constexpr auto version = parse_semantic_version(version_text);
static_assert(version.has_value(), "the project version must read MAJOR.MINOR.PATCH");

WindowConfig main_window()
{
    WindowConfig window;
    // The permission set grants commands to windows matching "main", so a new label here needs the
    // same change in grant_for_main_window.
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(product_name);
    // The page resizes it to the overlay's 360 x 150 once dictation starts; every
    // size it sets at run time lies within the bounds below.
    window.width = 360;
    window.height = 130;
    window.min_width = 300;
    window.min_height = 100;
    window.max_width = 500;
    window.max_height = 700;
    // No fixed coordinates: the starting position is left to center.
    window.x = std::nullopt;
    window.y = std::nullopt;
    window.center = true;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.focusable = true;
    window.focus = true;
    // Hidden at every start: only the page, the tray and the window commands show it.
    window.visible = false;
    // A frameless, transparent overlay that stays above the application being dictated into.
    window.decorations = false;
    window.transparent = true;
    window.shadow = false;
    window.always_on_top = true;
    window.always_on_bottom = false;
    window.skip_taskbar = true;
    window.visible_on_all_workspaces = false;
    window.content_protected = false;
    window.fullscreen = false;
    window.maximized = false;
    window.drag_drop_enabled = true;
    window.zoom_hotkeys_enabled = false;
    window.incognito = false;
    window.javascript_disabled = false;
    window.devtools = std::nullopt;
    window.user_agent = std::nullopt;
    window.theme = std::nullopt;
    window.create = true;
    return window;
}

TrayIconConfig tray_icon()
{
    TrayIconConfig tray;
    tray.id = std::nullopt;
    // tray_image holds the pixels of this same file, so the path and the embedded image must
    // change together.
    tray.icon_path = "icons/32x32.png";
    tray.icon_as_template = false;
    tray.menu_on_left_click = true;
    tray.show_menu_on_left_click = true;
    tray.title = std::nullopt;
    tray.tooltip = std::nullopt;
    return tray;
}

SecuritySettings security(const hostra::EmbeddedAssets& page)
{
    SecuritySettings settings;
    settings.content_security_policy = content_security_policy(page.connect_sources);
    settings.dev_content_security_policy = std::nullopt;
    settings.extra_response_headers = {};
    settings.freeze_prototype = false;
    settings.disable_csp_modification = false;
    settings.asset_protocol = AssetProtocolSettings{.enabled = false, .scope = {}};
    settings.isolation_layer = false;
    settings.inject_global_page_api = false;
    settings.gtk_application_id = false;
    return settings;
}

} // namespace

// Builds the policy as one string. base-uri, form-action and frame-ancestors do not fall back to
// default-src, so each has to be spelled out.
std::string content_security_policy(std::string_view connect_sources)
{
    std::string connect = "'self'";
    // The sources go in verbatim after one space, so they must already be a space-separated list
    // without semicolons, which would end the directive. With none, the directive is connect-src
    // 'self'.
    if (!connect_sources.empty())
        connect += " " + std::string(connect_sources);
    // Images and fonts the build inlines arrive as data: addresses.
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
           "connect-src " + connect + "; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

AppManifest build_app_manifest()
{
    AppManifest manifest;
    manifest.identity = Identity{
        .product_name = std::string(product_name),
        .version_text = std::string(version_text),
        .version = *version,
        .identifier = "com.quillmarch.tide",
        .company_name = "quillmarch",
    };
    manifest.windows = {main_window()};
    manifest.assets = tide_page_assets();
    manifest.tray_icon = tray_icon();
    // Reads manifest.assets, so it has to follow that assignment; any earlier, the policy would be
    // built without the page's connection sources.
    manifest.security = security(manifest.assets);
    manifest.build = BuildSettings{
        .dev_url = "http://localhost:1420/",
        .frontend_dist = "../frontend/dist",
    };
    manifest.packaging = PackagingSettings{
        .active = true,
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"},
    };
    // The desktop scheme of the login links: quillmarch://auth/callback?...
    manifest.plugins = hostra::Json::object(
        {{"deep-link", hostra::Json::object({{"desktop", hostra::Json::object({{"schemes", hostra::Json::array({"quillmarch"})}})}})}});
    manifest.permissions = build_permission_set();
    // The span refers to the static array without copying it. Its length and the two sides must
    // agree: 16 x 16 x 4 is 1,024 bytes here, and 32 x 32 x 4 is 4,096 for the tray image.
    manifest.default_window_icon = RgbaImage{
        .rgba = default_window_icon_rgba,
        .width = default_window_icon_size,
        .height = default_window_icon_size,
    };
    manifest.tray_image = RgbaImage{
        .rgba = tray_image_rgba,
        .width = tray_image_size,
        .height = tray_image_size,
    };
    // Takes the name and version from the same constants as identity, so the two records cannot
    // disagree.
    manifest.package = PackageInfo{
        .name = std::string(product_name),
        .version = *version,
        .authors = {"you"},
        .description = "A Hostra App",
        .package_name = "desktop",
    };
    return manifest;
}

} // namespace tide::manifest
