// The tray on a real desktop session: the icon registers with a StatusNotifierWatcher
// (played by the test) and its menu is read and clicked over dbusmenu, as a panel does.

#include "tray/tray_menu.h"

#include "dbus_menu_client.h"
#include "hostra/main_thread.h"
#include "main_loop.h"
#include "status_notifier_watcher.h"
#include "support/fake_app.h"
#include "tray_fakes.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace tide::testing;
using hostra::Json;
using Lines = std::vector<std::string>;

// Uses the same TIDE_BACKEND_URL macro the test is built with, so the expected address follows the
// configured backend.
const std::string login_url = std::string(TIDE_BACKEND_URL) + "/auth/google?state=desktop";

// Owns one watcher per test, since gtest builds a new fixture object for each. A test calls
// wait_for_item(), then use_menu_of(), and after that layout() and click(), which read the service
// and menu path stored by use_menu_of().
class DesktopTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping inside SetUp() also keeps the test body from running, so a machine without a
        // desktop session reports a skip instead of a failure.
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs an X display and a D-Bus session bus (run under scripts/with-test-session.sh)";
        // gtk_init_check() reports a missing display as false, where gtk_init() would end the
        // whole test process.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open display " << std::getenv("DISPLAY");
        ASSERT_TRUE(watcher.start()) << "could not own org.kde.StatusNotifierWatcher";
    }

    // Waits for the icon with this StatusNotifierItem id to register. Icons of earlier
    // tests in this process register again with each new watcher, so the id decides.
    StatusNotifierWatcher::Registration wait_for_item(const std::string& item_id)
    {
        // Lives outside the condition, so repeated polls go on from the first unread registration
        // instead of asking earlier icons for their properties again.
        std::size_t checked = 0;
        StatusNotifierWatcher::Registration found;
        bool registered = run_main_loop_until([&] {
            while (checked < watcher.registrations().size()) {
                // Taken by value, so the entry stays valid even if the vector grows before it is
                // used.
                const auto registration = watcher.registrations()[checked++];
                if (properties_of(registration)["Id"] == item_id) {
                    found = registration;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(registered) << "tray icon " << item_id << " did not register with the watcher";
        // Holds empty strings after a timeout. The EXPECT above does not stop the test, so callers
        // assert that the service is not empty.
        return found;
    }

    std::map<std::string, std::string> properties_of(const StatusNotifierWatcher::Registration& item)
    {
        std::string error;
        auto properties = read_item_properties(watcher.connection(), item.service, item.path, error);
        EXPECT_EQ(error, "");
        return properties;
    }

    // The icon exports its menu from this process's main loop, possibly a moment after the item
    // registered, so the menu is read once the loop has had the chance to put it on the bus.
    DbusMenuNode layout()
    {
        std::string error;
        std::optional<DbusMenuNode> root;
        // Repeats the read until a layout arrives, with 20 seconds instead of the usual 5. The
        // error is cleared before each attempt, so a final failure reports the last reason and not
        // an earlier one.
        run_main_loop_until([&] {
            error.clear();
            root = get_menu_layout(watcher.connection(), m_service, m_menu_path, error);
            return root.has_value();
        }, std::chrono::seconds(20));
        EXPECT_TRUE(root) << error;
        // An empty node stands in after a failure, which lets the caller's comparison run and show
        // a mismatch.
        return root.value_or(DbusMenuNode {});
    }

    // Picks the item with this label, as the user would in the panel's menu.
    void click(const std::string& label)
    {
        // Reads the menu anew for each click, because the id sent back must belong to the menu as
        // it is now, and rebuilds happen between clicks. The tree stays in a local while the found
        // item is in use.
        DbusMenuNode root = layout();
        const DbusMenuNode* item = find_menu_item(root, label);
        // A failed ASSERT leaves just this helper, not the calling test. The test then stops at
        // its own wait, as the expected effect never comes.
        ASSERT_TRUE(item) << "no item labelled '" << label << "'";
        std::string error;
        ASSERT_TRUE(click_menu_item(watcher.connection(), m_service, m_menu_path, item->id, error)) << error;
    }

    // Must run before layout() or click(), which would otherwise address an empty service and
    // path.
    void use_menu_of(const StatusNotifierWatcher::Registration& item)
    {
        m_service = item.service;
        m_menu_path = properties_of(item)["Menu"];
        ASSERT_FALSE(m_menu_path.empty()) << "the item exports no menu";
    }

    StatusNotifierWatcher watcher;

private:
    std::string m_service;
    std::string m_menu_path;
};

// Returns the image as packed RGBA rows, four bytes per pixel, without row padding. On a read
// failure it records a test failure, returns no pixels and leaves width and height as the caller
// set them.
std::vector<std::uint8_t> pixels_of_png(const std::filesystem::path& file, int& width, int& height)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        ADD_FAILURE() << "cannot read " << file << ": " << error->message;
        g_error_free(error);
        return {};
    }
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    std::vector<std::uint8_t> pixels;
    // The copy below takes four bytes per pixel, which holds only when the image has an alpha
    // channel.
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    for (int y = 0; y < height; ++y) {
        // Rows start a rowstride apart, which can be more than the pixel bytes. For a width of 2,
        // 8 bytes are copied from each row and any padding after them is skipped.
        const guchar* row = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
        pixels.insert(pixels.end(), row, row + width * 4);
    }
    g_object_unref(pixbuf);
    return pixels;
}

// Expected twice: right after the tray is created and again after logout.
const Lines logged_out = {"Login to Quillmarch", "---", "About Quillmarch Tide", "---", "Quit"};

// One long walk through a session: logged out, logged in with styles, dictation, style change,
// settings, logout, quit. The steps build on each other, so their order matters.
TEST_F(DesktopTrayTest, MainTrayMenusFollowTheSessionAndTheirItemsAct)
{
    FakeApp app;
    FakeSession session;
    FakeTextCommands text;
    RecordingUrlOpener browser;
    bool opened_on_main_thread = false;
    // The wrapper notes which thread the opener is called on before passing the address to the
    // recording browser.
    auto tray = tide::tray::make_tray_menu({session, text, [&](const std::string& url) {
                                                opened_on_main_thread = hostra::is_main_thread();
                                                return browser.opener()(url);
                                            }});
    // Starts before the tray is created, because the creation lines are among those checked at the
    // end.
    CapturedLog log;
    ASSERT_TRUE(tray->create_tray(app).ok());

    auto item = wait_for_item("quillmarch-tide-main_tray");
    ASSERT_FALSE(item.service.empty());
    auto properties = properties_of(item);
    EXPECT_EQ(properties["Title"], "Quillmarch Tide - Press your hotkey to dictate");
    EXPECT_EQ(properties["Status"], "Active");

    // The panel loads the icon from the file the item names: it holds our pixels. No
    // icon-theme folder is exported (the fallback without a host mishandles one).
    EXPECT_EQ(properties["IconThemePath"], "");
    std::filesystem::path image_file = properties["IconName"];
    EXPECT_TRUE(image_file.is_absolute()) << image_file;
    int width = 0, height = 0;
    auto pixels = pixels_of_png(image_file, width, height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(pixels, tide::tray::generate_tray_icon().pixels);
    // Masking with perms::all keeps the set-id and sticky bits in the comparison, so the folder's
    // mode must be exactly 0700.
    EXPECT_EQ(std::filesystem::status(image_file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    use_menu_of(item);
    EXPECT_EQ(menu_lines(layout()), logged_out);

    click("Login to Quillmarch");
    // The click travels over D-Bus and its effect may come later, so the loop runs until something
    // was recorded.
    ASSERT_TRUE(run_main_loop_until([&] { return !browser.opened.empty(); }));
    EXPECT_EQ(browser.opened, Lines {login_url});
    EXPECT_TRUE(opened_on_main_thread);

    click("About Quillmarch Tide");
    // No clear is needed before this wait: creating the tray and logging in are expected to send
    // no events, and the exact comparison below would show one.
    ASSERT_TRUE(run_main_loop_until([&] { return !app.emitter.events().empty(); }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"about:open-requested", nullptr}}));
    EXPECT_EQ(app.main_window->size.width, 400);
    EXPECT_TRUE(app.main_window->visible);

    // The page logs in and pushes its styles; the dispatcher then rebuilds the menu.
    session.log_in("me@example.org");
    session.state.styles = {FakeSession::style("formal", "Formal"), FakeSession::style("casual", "Casual"),
                            FakeSession::style("cheer", "Cheer_Up")};
    // The fake session was changed directly, so nothing has told the tray; without this call the
    // old menu would still be shown.
    ASSERT_TRUE(tray->update_tray_menu(app).ok());
    EXPECT_EQ(menu_lines(layout()), (Lines {
                                        "Start Dictation",
                                        "---",
                                        "Logged in as: me@example.org|disabled",
                                        "---",
                                        "Select Style|submenu",
                                        "  ✓ No Style (Raw Text)",
                                        "  ---",
                                        "    Formal",
                                        "    Casual",
                                        "    Cheer_Up",
                                        "---",
                                        "Settings",
                                        "Logout",
                                        "---",
                                        "Quit",
                                    }));

    // Without clearing, the wait below would be met at once by the event of the previous click.
    app.emitter.clear();
    click("Start Dictation");
    ASSERT_TRUE(run_main_loop_until([&] { return !app.emitter.events().empty(); }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"toggle-dictation", nullptr}}));
    EXPECT_EQ(text.save_focused_window_calls, 1);

    app.emitter.clear();
    // The two blanks belong to the label: they take the place of the check mark on a style that is
    // not selected. In menu_lines() the submenu indent adds two more.
    click("  Casual");
    ASSERT_TRUE(run_main_loop_until([&] { return !app.emitter.events().empty(); }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"style:changed", Json {{"styleId", "casual"}}}}));
    EXPECT_EQ(session.state.selected_style_id, "casual");
    Lines styles_shown = menu_lines(layout());
    // Entries 5 to 8 of the listing are the first four lines of the submenu: no style, separator,
    // Formal, Casual. The mark has moved from the first to the last of them.
    EXPECT_EQ(Lines(styles_shown.begin() + 5, styles_shown.begin() + 9),
              (Lines {"    No Style (Raw Text)", "  ---", "    Formal", "  ✓ Casual"}));

    app.emitter.clear();
    click("Settings");
    ASSERT_TRUE(run_main_loop_until([&] { return !app.emitter.events().empty(); }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"settings:open-requested", nullptr}}));
    EXPECT_EQ(app.main_window->size.width, 500);
    EXPECT_EQ(app.main_window->size.height, 600);

    app.emitter.clear();
    click("Logout");
    ASSERT_TRUE(run_main_loop_until([&] { return !app.emitter.events().empty(); }));
    EXPECT_EQ(app.emitter.events(), (std::vector<EmittedEvent> {{"auth:logged-out", nullptr}}));
    EXPECT_EQ(menu_lines(layout()), logged_out);

    click("Quit");
    // The fake app records the exit code instead of ending the process, so the checks below can
    // still run.
    ASSERT_TRUE(run_main_loop_until([&] { return !app.exit_codes.empty(); }));
    EXPECT_EQ(app.exit_codes, std::vector<int> {0});

    Lines lines = log.lines();
    // Looks for each line anywhere in the log, so other lines and their order do not matter here.
    for (const char* expected : {"out: [Tray] Icon created programmatically", "out: [Tray] System tray created with icon",
                                 "out: [Tray] Menu updated", "out: [Tray] Menu event: login",
                                 "out: [Tray] Menu event: style_casual", "out: [Tray] Menu event: quit"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

TEST_F(DesktopTrayTest, ManifestIconShowsItsImageWithAnEmptyMenu)
{
    // A 2 × 2 image, one colour per pixel, so rows and channels cannot be mixed up.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 0};
    // A 2 × 2 image needs 2 * 2 * 4 = 16 bytes; the 15 passed here must be refused.
    EXPECT_FALSE(tide::tray::create_manifest_tray_icon(std::vector<std::uint8_t>(rgba.begin(), rgba.end() - 1), 2, 2)
                     .ok());
    ASSERT_TRUE(tide::tray::create_manifest_tray_icon(rgba, 2, 2).ok());

    // This id is a prefix of the main tray's "quillmarch-tide-main_tray", so wait_for_item() has
    // to compare whole ids.
    auto item = wait_for_item("quillmarch-tide-main");
    ASSERT_FALSE(item.service.empty());
    auto properties = properties_of(item);
    int width = 0, height = 0;
    EXPECT_EQ(properties["IconThemePath"], "");
    auto pixels = pixels_of_png(std::filesystem::path(properties["IconName"]), width, height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    // A fully transparent pixel keeps no colour worth comparing.
    ASSERT_EQ(pixels.size(), rgba.size());
    // The first 12 bytes are the three pixels with a non-zero alpha. Of the fourth, bytes 12 to
    // 15, just the alpha at index 15 is checked.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 12),
              std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 12));
    EXPECT_EQ(pixels[15], 0);

    use_menu_of(item);
    // use_menu_of() has already required a menu path, so this tells a menu without entries from an
    // icon without a menu.
    EXPECT_TRUE(layout().children.empty());
}

} // namespace
