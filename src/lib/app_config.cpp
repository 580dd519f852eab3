/*
 * Builds the framework's configuration from the manifest: plain values are carried over, and two
 * decisions are left to callbacks that run later. One callback checks a command against the
 * manifest's permissions, the other creates the tray icon. Both hold the shared manifest, so they
 * can read it after this function has returned.
 */
#include "lib/app_config.h"

#include "hostra/permissions/permission_check.h"
#include "tray/tray_menu.h"

#include <vector>

namespace tide {

namespace {

hostra::WindowOptions window_options(const manifest::WindowConfig& config)
{
    hostra::WindowOptions options;
    options.label = config.label;
    options.url = config.url;
    options.title = config.title;
    options.width = config.width;
    options.height = config.height;
    // An absent limit becomes 0, which for the maximum sizes means unbounded.
    options.min_width = config.min_width.value_or(0);
    options.min_height = config.min_height.value_or(0);
    options.max_width = config.max_width.value_or(0);
    options.max_height = config.max_height.value_or(0);
    options.center = config.center;
    options.resizable = config.resizable;
    options.transparent = config.transparent;
    options.decorations = config.decorations;
    options.shadow = config.shadow;
    options.always_on_top = config.always_on_top;
    options.skip_taskbar = config.skip_taskbar;
    options.visible = config.visible;
    options.focus = config.focus;
    return options;
}

} // namespace

hostra::AppConfig make_app_config(std::shared_ptr<const manifest::AppManifest> manifest)
{
    hostra::AppConfig config;
    config.identifier = manifest->identity.identifier;
    config.product_name = manifest->identity.product_name;
    for (const auto& window : manifest->windows) {
        // Windows the manifest marks as not to be created get no entry in the configuration.
        if (window.create)
            config.windows.push_back(window_options(window));
    }
    config.default_window_icon = {manifest->default_window_icon.rgba, int(manifest->default_window_icon.width),
                                  int(manifest->default_window_icon.height)};
    config.assets = manifest->assets;
    config.content_security_policy = manifest->security.content_security_policy.value_or("");
    config.plugin_config = manifest->plugins;
    // Permission depends on the command key, the origin of the calling page and the label of its
    // window. A refusal is passed back as the error; a grant yields a predicate that tells which
    // URLs the command may use.
    config.permissions = [manifest](std::string_view key,
                                    const hostra::CallOrigin& origin) -> hostra::Result<hostra::UrlScope> {
        auto access = HOSTRA_TRY(hostra::check_command(manifest->permissions, key,
                                                       hostra::origin_of_page(origin.document_uri),
                                                       origin.window_label));
        // The scopes move into the predicate because `access` ends with this call, while the
        // predicate is used after it.
        return hostra::UrlScope([scopes = std::move(access.scopes)](std::string_view url) {
            return hostra::scope_allows_url(scopes, url);
        });
    };
    // Without a tray icon in the manifest the callback stays unset.
    if (manifest->tray_icon) {
        config.create_tray_icon = [manifest] {
            const auto& image = manifest->tray_image;
            // The pixels are copied on each call, so the icon gets a buffer of its own and the
            // manifest stays unchanged.
            return tray::create_manifest_tray_icon(std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end()),
                                                   int(image.width), int(image.height));
        };
    }
    return config;
}

} // namespace tide
