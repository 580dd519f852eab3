// Centring uses the size the window is about to have, also when a resize never arrived
// because the window was hidden first; a place given while hidden is where the window
// shows, whatever the server was still confirming when it hid. Whether the window is on
// screen follows showing, hiding and minimising.
#include "hostra/gtk/web_window.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define names such as None as macros.
#include <gdk/gdkx.h>

#include <cstdlib>
#include <tuple>

namespace {

class WebWindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs the desktop session of scripts/with-test-session.sh";
        hostra::WindowOptions options;
        options.label = "main";
        options.decorations = false;
        options.visible = false;
        options.width = 360;
        options.height = 130;
        m_window = hostra::gtk::WebWindow::create(options, WEBKIT_WEB_VIEW(webkit_web_view_new()), {});
    }

    // Runs the main loop until the server has answered everything asked of it so far.
    void settle()
    {
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    // Where a window of this size sits when centred on the work area of its monitor.
    std::pair<int, int> centred(int width, int height)
    {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
        return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2};
    }

    std::pair<int, int> position()
    {
        auto position = m_window->outer_position().value();
        return {position.x, position.y};
    }

    // Asked of the X server: where the window is and how large, not what GTK last requested.
    std::tuple<int, int, int, int> on_screen()
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window->gtk_window()));
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gdk_window_get_origin(window, &x, &y);
        gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);
        return {x, y, width, height};
    }

    std::unique_ptr<hostra::gtk::WebWindow> m_window;
};

TEST_F(WebWindowPlacement, AResizeCutShortByHidingDoesNotSkewTheNextCentring)
{
    ASSERT_TRUE(m_window->show().ok());
    settle();
    // The overlay size is asked for and the window hidden before the resize lands.
    ASSERT_TRUE(m_window->set_size({360, 150}).ok());
    ASSERT_TRUE(m_window->hide().ok());
    settle();

    // The settings dialog: sized, centred and shown while hidden.
    ASSERT_TRUE(m_window->set_size({500, 600}).ok());
    ASSERT_TRUE(m_window->center().ok());
    EXPECT_EQ(position(), centred(500, 600));
}

TEST_F(WebWindowPlacement, AShownWindowCentresForTheSizeStillBeingApplied)
{
    ASSERT_TRUE(m_window->show().ok());
    settle();
    ASSERT_TRUE(m_window->set_size({420, 650}).ok());
    ASSERT_TRUE(m_window->center().ok());
    EXPECT_EQ(position(), centred(420, 650));
}

// Where the X server has the window now, not where GTK last asked for it.
TEST_F(WebWindowPlacement, AWindowHiddenBeforeItsPlacementWasConfirmedShowsWhereItIsPutNext)
{
    ASSERT_TRUE(m_window->set_size({420, 650}).ok());
    ASSERT_TRUE(m_window->center().ok());
    ASSERT_TRUE(m_window->show().ok());
    // The server places the mapped window and sends its confirmation; the window is
    // hidden before the program has read it, as when a login completes right away.
    gdk_display_sync(gdk_display_get_default());
    ASSERT_TRUE(m_window->set_size({360, 150}).ok());
    ASSERT_TRUE(m_window->hide().ok());
    settle();

    ASSERT_TRUE(m_window->set_size({500, 600}).ok());
    ASSERT_TRUE(m_window->center().ok());
    ASSERT_TRUE(m_window->show().ok());
    // The resize GTK holds back until after the window has mapped needs a second round.
    settle();
    settle();
    auto [x, y] = centred(500, 600);
    EXPECT_EQ(on_screen(), std::tuple(x, y, 500, 600));
}

// A window manager minimises a window by unmapping it itself; the toolkit still counts the
// window as mapped.
TEST_F(WebWindowPlacement, IsOnScreenWhileShownAndNotMinimised)
{
    auto on_screen = m_window->on_screen();
    auto minimise = [&](bool minimised) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window->gtk_window()));
        if (minimised)
            XUnmapWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window));
        else
            XMapWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window));
        settle();
    };
    EXPECT_FALSE(on_screen->load());
    ASSERT_TRUE(m_window->show().ok());
    settle();
    EXPECT_TRUE(on_screen->load());
    minimise(true);
    EXPECT_FALSE(on_screen->load());
    minimise(false);
    EXPECT_TRUE(on_screen->load());
    ASSERT_TRUE(m_window->hide().ok());
    settle();
    EXPECT_FALSE(on_screen->load());
    ASSERT_TRUE(m_window->show().ok());
    settle();
    EXPECT_TRUE(on_screen->load());
    m_window.reset();
    EXPECT_FALSE(on_screen->load());
}

} // namespace
