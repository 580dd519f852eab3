// A transparent window's page background follows whether a compositing manager runs: an
// X server without one shows the window's pixels with their alpha ignored.
#include "hostra/gtk/web_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

GdkRGBA page_background(WebKitWebView* view)
{
    // The colour comes back by value, so a reading taken earlier stays fixed while the view
    // changes.
    GdkRGBA colour {};
    webkit_web_view_get_background_color(view, &colour);
    return colour;
}

// Runs the main loop until the condition holds or the time is up.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop. The iteration does not block: with no events arriving, a blocking one
    // could sleep past the limit and the deadline would not be looked at.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

class WebWindowCompositing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gtk_init_check reports a display it cannot open instead of ending the process, which
        // lets the test be skipped. TearDown still runs then, with m_owner null.
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs the desktop session of scripts/with-test-session.sh";
        m_screen = gdk_screen_get_default();
        // A compositor already running would make the background transparent from the start, so
        // the tests would no longer begin from the opaque state they compare with.
        ASSERT_FALSE(gdk_screen_is_composited(m_screen)) << "the test session runs no compositing manager";
    }

    // Claims or gives up the selection by which a compositing manager announces itself.
    void announce_compositor(bool running)
    {
        GdkAtom selection = gdk_atom_intern_static_string("_NET_WM_CM_S0");
        // The selection needs a GdkWindow as its owner, and a widget has one only once realized.
        // The invisible widget is made on the first claim and used again for later ones.
        if (running && !m_owner) {
            m_owner = gtk_invisible_new();
            gtk_widget_realize(m_owner);
        }
        // A null owner gives the selection up.
        ASSERT_TRUE(gdk_selection_owner_set_for_display(gdk_screen_get_display(m_screen),
            running ? gtk_widget_get_window(m_owner) : nullptr, selection, GDK_CURRENT_TIME, TRUE));
    }

    void TearDown() override
    {
        // The X server drops a selection whose owner window is destroyed, so a test that ends with
        // the compositor announced, as the last one does, leaves no claim behind.
        if (m_owner)
            gtk_widget_destroy(m_owner);
    }

    GdkScreen* m_screen = nullptr;
    GtkWidget* m_owner = nullptr;
};

hostra::WindowOptions transparent_window()
{
    hostra::WindowOptions options;
    options.label = "main";
    options.transparent = true;
    options.decorations = false;
    options.visible = false;
    return options;
}

TEST_F(WebWindowCompositing, WithoutACompositorThePageLiesOnAnOpaqueBaseOfThePanelsTone)
{
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto window = hostra::gtk::WebWindow::create(transparent_window(), view, {});

    GdkRGBA base = page_background(view);
    EXPECT_EQ(base.alpha, 1.0);
    // GdkRGBA channels run from 0 to 1. Scaled to 255 steps, the tolerance is half a step: 15/255
    // passes, 14/255 does not.
    EXPECT_NEAR(base.red * 255, 15, 0.5);
    EXPECT_NEAR(base.green * 255, 15, 0.5);
    EXPECT_NEAR(base.blue * 255, 20, 0.5);
    // The RGBA visual stays, so a compositor started later can show through.
    EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(window->gtk_window()))), 32);
}

TEST_F(WebWindowCompositing, ThePageTurnsSeeThroughWhileACompositorRunsAndBackWhenItStops)
{
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto window = hostra::gtk::WebWindow::create(transparent_window(), view, {});

    announce_compositor(true);
    // This has to be fatal: the page starts at alpha 1.0, so without a proven change to 0.0 the
    // second wait would hold at once and show nothing.
    ASSERT_TRUE(wait_for([&] { return page_background(view).alpha == 0.0; }))
        << "alpha " << page_background(view).alpha << " after a compositor started";

    announce_compositor(false);
    ASSERT_TRUE(wait_for([&] { return page_background(view).alpha == 1.0; }))
        << "alpha " << page_background(view).alpha << " after the compositor stopped";
}

TEST_F(WebWindowCompositing, AnOpaqueWindowKeepsThePagesOwnBackground)
{
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GdkRGBA before = page_background(view);
    auto options = transparent_window();
    options.transparent = false;
    auto window = hostra::gtk::WebWindow::create(options, view, {});

    announce_compositor(true);
    // Waits until GDK itself has noticed the compositor. Read earlier, an unchanged colour could
    // just mean that the news had not arrived.
    ASSERT_TRUE(wait_for([&] { return bool(gdk_screen_is_composited(m_screen)); }));
    GdkRGBA after = page_background(view);
    EXPECT_TRUE(gdk_rgba_equal(&before, &after));
}

} // namespace
