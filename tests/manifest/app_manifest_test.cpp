/*
 * Pins the values that build_app_manifest returns, along with the content policy builder and the
 * version parser that belong to the same module. The settings tests flatten the manifest structs
 * into one JSON object and compare it with a JSON literal, so a single failure prints all the
 * values together. The image tests work on raw RGBA bytes: they assert the dimensions and buffer
 * size first, because the pixel helpers below index without checks of their own. Each test builds
 * its own manifest, so none depends on another having run.
 */
#include "manifest/app_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace tide::manifest {
namespace {

using hostra::Json;

// An empty optional becomes JSON null, so an unset value takes part in the comparison and can be
// told apart from zero or an empty string.
template <typename T>
Json optional_json(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The order is major, minor, patch, so 0.1.12 compares as [0, 1, 12].
Json version_json(const SemanticVersion& version) { return Json::array({version.major, version.minor, version.patch}); }

// Flattens a window into one object whose keys must match the expected literal exactly, since an
// extra or absent key also makes the objects unequal. The theme is reduced to whether one is set,
// so its value is not compared. A new field in the struct is checked only once it is added both
// here and in the literal.
Json window_json(const WindowConfig& w)
{
    return Json{
        {"label", w.label}, {"url", w.url}, {"title", w.title}, {"width", w.width}, {"height", w.height},
        {"minWidth", optional_json(w.min_width)}, {"minHeight", optional_json(w.min_height)},
        {"maxWidth", optional_json(w.max_width)}, {"maxHeight", optional_json(w.max_height)},
        {"x", optional_json(w.x)}, {"y", optional_json(w.y)}, {"center", w.center}, {"resizable", w.resizable},
        {"maximizable", w.maximizable}, {"minimizable", w.minimizable}, {"closable", w.closable},
        {"focusable", w.focusable}, {"focus", w.focus}, {"visible", w.visible}, {"decorations", w.decorations},
        {"transparent", w.transparent}, {"shadow", w.shadow}, {"alwaysOnTop", w.always_on_top},
        {"alwaysOnBottom", w.always_on_bottom}, {"skipTaskbar", w.skip_taskbar},
        {"visibleOnAllWorkspaces", w.visible_on_all_workspaces}, {"contentProtected", w.content_protected},
        {"fullscreen", w.fullscreen}, {"maximized", w.maximized}, {"dragDropEnabled", w.drag_drop_enabled},
        {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled}, {"incognito", w.incognito},
        {"javascriptDisabled", w.javascript_disabled}, {"devtools", optional_json(w.devtools)},
        {"userAgent", optional_json(w.user_agent)}, {"themeSet", w.theme.has_value()}, {"create", w.create},
    };
}

TEST(AppManifest, IdentityPackageAndBuildSettings)
{
    const AppManifest manifest = build_app_manifest();
    // The version appears twice, as text and as parsed numbers, so the two forms cannot drift
    // apart unnoticed. The package section has its own parsed version, which has to agree as well.
    const Json actual{
        {"productName", manifest.identity.product_name},
        {"version", manifest.identity.version_text},
        {"parsedVersion", version_json(manifest.identity.version)},
        {"identifier", manifest.identity.identifier},
        {"company", manifest.identity.company_name},
        {"devUrl", manifest.build.dev_url},
        {"frontendDist", manifest.build.frontend_dist},
        {"packagingActive", manifest.packaging.active},
        {"packagingIcons", manifest.packaging.icons},
        {"packageName", manifest.package.name},
        {"packageVersion", version_json(manifest.package.version)},
        {"authors", manifest.package.authors},
        {"crate", manifest.package.package_name},
    };
    const Json expected = Json::parse(R"({
        "productName": "Quillmarch Tide", "version": "0.1.12", "parsedVersion": [0, 1, 12],
        "identifier": "com.quillmarch.tide", "company": "quillmarch",
        "devUrl": "http://localhost:1420/", "frontendDist": "../frontend/dist",
        "packagingActive": true,
        "packagingIcons": ["icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"],
        "packageName": "Quillmarch Tide", "packageVersion": [0, 1, 12], "authors": ["you"], "crate": "desktop"
    })");
    EXPECT_EQ(actual, expected) << actual.dump(2);
    // The description is held only to being non-empty, so its wording can change without touching
    // this test.
    EXPECT_FALSE(manifest.package.description.empty());
}

TEST(AppManifest, DefinesExactlyTheHiddenOverlayWindowMain)
{
    const AppManifest manifest = build_app_manifest();
    // Fatal on purpose: front() below is undefined on an empty vector. It also fails when a second
    // window is added.
    ASSERT_EQ(manifest.windows.size(), 1u);
    const Json expected = Json::parse(R"({
        "label": "main", "url": "index.html", "title": "Quillmarch Tide", "width": 360.0, "height": 130.0,
        "minWidth": 300.0, "minHeight": 100.0, "maxWidth": 500.0, "maxHeight": 700.0, "x": null, "y": null,
        "center": true, "resizable": true, "maximizable": true, "minimizable": true, "closable": true,
        "focusable": true, "focus": true, "visible": false, "decorations": false, "transparent": true,
        "shadow": false, "alwaysOnTop": true, "alwaysOnBottom": false, "skipTaskbar": true,
        "visibleOnAllWorkspaces": false, "contentProtected": false, "fullscreen": false, "maximized": false,
        "dragDropEnabled": true, "zoomHotkeysEnabled": false, "incognito": false, "javascriptDisabled": false,
        "devtools": null, "userAgent": null, "themeSet": false, "create": true
    })");
    const Json actual = window_json(manifest.windows.front());
    EXPECT_EQ(actual, expected) << actual.dump(2);
}

TEST(AppManifest, EverySizeThePageSetsFitsTheWindowBounds)
{
    // Copies the window out of the manifest, so the loop does not depend on how long the returned
    // manifest lives.
    const WindowConfig window = build_app_manifest().windows.front();
    // Overlay, about, login and settings sizes.
    const std::pair<double, double> sizes[] = {{360, 150}, {400, 350}, {420, 650}, {500, 600}, {360, 130}};
    // Both ends of each range are inclusive. With the limits of 300 to 500 by 100 to 700 pinned in
    // the window test, 500 by 600 sits exactly on the maximum width and still passes. The four
    // limits are dereferenced unchecked, so this test relies on the manifest setting all of them.
    for (const auto& [width, height] : sizes) {
        EXPECT_GE(width, *window.min_width);
        EXPECT_LE(width, *window.max_width);
        EXPECT_GE(height, *window.min_height);
        EXPECT_LE(height, *window.max_height);
    }
}

TEST(AppManifest, TrayEntryPluginsAndSecuritySettings)
{
    const AppManifest manifest = build_app_manifest();
    // Stops the test before the optional is dereferenced on the next line.
    ASSERT_TRUE(manifest.tray_icon.has_value());
    const TrayIconConfig& tray = *manifest.tray_icon;
    const Json actual{
        {"id", optional_json(tray.id)},
        {"iconPath", tray.icon_path},
        {"iconAsTemplate", tray.icon_as_template},
        {"menuOnLeftClick", tray.menu_on_left_click},
        {"showMenuOnLeftClick", tray.show_menu_on_left_click},
        {"title", optional_json(tray.title)},
        {"tooltip", optional_json(tray.tooltip)},
        {"plugins", manifest.plugins},
        {"csp", optional_json(manifest.security.content_security_policy)},
        {"devCsp", optional_json(manifest.security.dev_content_security_policy)},
        {"headers", manifest.security.extra_response_headers.size()},
        {"freezePrototype", manifest.security.freeze_prototype},
        {"disableCspModification", manifest.security.disable_csp_modification},
        {"assetProtocol", manifest.security.asset_protocol.enabled},
        {"assetScope", manifest.security.asset_protocol.scope},
        {"isolation", manifest.security.isolation_layer},
        {"globalPageApi", manifest.security.inject_global_page_api},
        {"gtkApplicationId", manifest.security.gtk_application_id},
    };
    const Json expected = Json::parse(R"({
        "id": null, "iconPath": "icons/32x32.png", "iconAsTemplate": false, "menuOnLeftClick": true,
        "showMenuOnLeftClick": true, "title": null, "tooltip": null,
        "plugins": {"deep-link": {"desktop": {"schemes": ["quillmarch"]}}},
        "csp": "the page's policy", "devCsp": null, "headers": 0, "freezePrototype": false, "disableCspModification": false,
        "assetProtocol": false, "assetScope": [], "isolation": false, "globalPageApi": false,
        "gtkApplicationId": false
    })");
    // The policy is long and depends on the connect sources of the build, so it is not spelled out
    // in the literal. A copy gets a short marker in its place, but only if the policy equals what
    // the builder gives for the same sources; otherwise the real text stays and the comparison
    // fails. The failure message prints the untouched object.
    Json shown = actual;
    if (actual["csp"] == tide::manifest::content_security_policy(manifest.assets.connect_sources))
        shown["csp"] = "the page's policy";
    EXPECT_EQ(shown, expected) << actual.dump(2);

    // The product page connects to its backend: the HTTP origin and the WebSocket one.
    const std::string backend = TIDE_TEST_BACKEND_URL;
    const std::string origin = backend.substr(0, backend.find('/', backend.find("://") + 3));
    const std::string socket_origin = (origin.starts_with("https") ? "wss" : "ws") + origin.substr(origin.find(':'));
    // The order is part of the expectation: HTTP origin first, then a single space, then the
    // WebSocket origin.
    EXPECT_EQ(manifest.assets.connect_sources, origin + " " + socket_origin);
}

TEST(AppManifest, ThePolicyAllowsThePageItselfAndTheAddressesItsBuildConnectsTo)
{
    struct Case {
        const char* connect_sources;
        const char* connect_directive;
    };
    // The row without sources checks that the directive closes right after 'self', with no blank
    // left before the semicolon.
    const Case cases[] = {
        {"http://127.0.0.1:8787 ws://127.0.0.1:8787", "connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8787;"},
        {"https://api.quillmarch.app wss://api.quillmarch.app",
         "connect-src 'self' https://api.quillmarch.app wss://api.quillmarch.app;"},
        {"", "connect-src 'self';"},
    };
    for (const auto& c : cases) {
        const std::string policy = tide::manifest::content_security_policy(c.connect_sources);
        // The searched text includes the closing semicolon, so a policy that lists further sources
        // after the expected ones does not match.
        EXPECT_NE(policy.find(c.connect_directive), std::string::npos) << policy;
        // The opening is compared from the first character, which fixes the order of the first two
        // directives and shows that the script directive holds 'self' and nothing more.
        EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self';")) << policy;
        EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
    }
}

// Tally of pixels by alpha: 255 is opaque, 0 is transparent and 1 to 254 is partial, as on a
// smoothed edge.
struct AlphaCounts {
    int opaque = 0;
    int partial = 0;
    int transparent = 0;
};

// Visits one byte per pixel. Each pixel takes four bytes in the order red, green, blue, alpha, so
// the alpha bytes sit at 3, 7, 11 and so on. The nested conditional selects a counter itself, not
// its value, which is why the increment can be applied to its result.
AlphaCounts count_alpha(std::span<const std::uint8_t> rgba)
{
    AlphaCounts counts;
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        const std::uint8_t alpha = rgba[i];
        (alpha == 255 ? counts.opaque : alpha == 0 ? counts.transparent : counts.partial)++;
    }
    return counts;
}

// Requires one colour, (139, 92, 246), for every pixel that shows at all, whatever its alpha.
// Colour is therefore stored unscaled: a half-transparent edge pixel still holds 139 and not about
// 70. The loop reads up to i + 3, so the length has to be a multiple of four, which the callers
// establish by asserting the exact size.
void expect_violet_disc_colours(std::span<const std::uint8_t> rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) {
            // The bitwise OR of the three channels is zero only if each of them is zero, so one
            // check covers all three.
            EXPECT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0) << "transparent pixel " << i / 4 << " carries colour";
        } else {
            EXPECT_EQ(rgba[i], 139) << "pixel " << i / 4;
            EXPECT_EQ(rgba[i + 1], 92) << "pixel " << i / 4;
            EXPECT_EQ(rgba[i + 2], 246) << "pixel " << i / 4;
        }
    }
}

// Rows are stored one after another from y = 0. In a 32-wide image, x = 1 and y = 16 is pixel 513,
// whose alpha is at byte 513 * 4 + 3 = 2055. Coordinates are not checked against the image size.
std::uint8_t alpha_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    return image.rgba[(y * image.width + x) * 4 + 3];
}

TEST(AppManifest, TrayImageIsTheVioletDiscFromIconsFolder)
{
    const RgbaImage image = build_app_manifest().tray_image;
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    // 32 * 32 pixels of four bytes give 4096. The three assertions are fatal because the reads
    // below rely on them.
    ASSERT_EQ(image.rgba.size(), 4096u);

    const AlphaCounts counts = count_alpha(image.rgba);
    // The three counts add up to 616 + 196 + 212 = 1024, the whole image, so a pixel that moves
    // from one class to another changes two of them.
    EXPECT_EQ(counts.opaque, 616);
    EXPECT_EQ(counts.partial, 196);
    EXPECT_EQ(counts.transparent, 212);
    // Alpha of the three outermost columns in row 16, read inward. The same values are expected
    // from the right side, where i = 0, 1, 2 reads columns 31, 30 and 29.
    const std::uint8_t edge[] = {62, 190, 255};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(alpha_at(image, i, 16), edge[i]) << "column " << i;
        EXPECT_EQ(alpha_at(image, 31 - i, 16), edge[i]) << "column " << 31 - i;
    }
    expect_violet_disc_colours(image.rgba);
}

TEST(AppManifest, DefaultWindowIconIsASmallSymmetricDisc)
{
    const RgbaImage image = build_app_manifest().default_window_icon;
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 16u);
    // 16 * 16 pixels of four bytes give 1024.
    ASSERT_EQ(image.rgba.size(), 1024u);

    EXPECT_EQ(alpha_at(image, 0, 0), 0);
    EXPECT_EQ(alpha_at(image, 15, 15), 0);
    EXPECT_EQ(alpha_at(image, 8, 8), 255);
    const AlphaCounts counts = count_alpha(image.rgba);
    // Looser than the exact counts of the tray image: the disc has to fill more than 100 of the
    // 256 pixels and leave some transparent.
    EXPECT_GT(counts.opaque, 100);
    EXPECT_GT(counts.transparent, 0);
    // Compares each pixel with its mirror image across both axes, x with 15 - x and y with 15 - y.
    // Going over the full grid checks each pair twice, which costs little and keeps the loops
    // plain.
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(alpha_at(image, x, y), alpha_at(image, 15 - x, y)) << x << "," << y;
            EXPECT_EQ(alpha_at(image, x, y), alpha_at(image, x, 15 - y)) << x << "," << y;
        }
    }
    expect_violet_disc_colours(image.rgba);
}

TEST(SemanticVersion, ParsesPlainVersionsOnly)
{
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> expected;
    };
    // Exactly three dot-separated numbers are accepted. The refused rows cover too few parts, too
    // many, an empty part, a leading zero, a suffix, empty text, and a number of twenty nines,
    // which exceeds even an unsigned 64-bit integer and has to be refused instead of wrapping
    // round.
    const Case cases[] = {
        {"0.1.12", SemanticVersion{0, 1, 12}},
        {"10.0.3", SemanticVersion{10, 0, 3}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_semantic_version(c.text), c.expected) << c.text;
}

} // namespace
} // namespace tide::manifest
