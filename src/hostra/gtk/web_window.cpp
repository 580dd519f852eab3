#include "hostra/gtk/web_window.h"

#include "hostra/gtk/monitors.h"

#include <cmath>

namespace hostra::gtk {

namespace {

// What the page's transparent parts show when no compositing manager runs: the dark
// surface of the page's panels, without its alpha.
constexpr GdkRGBA k_uncomposited_base {15 / 255.0, 15 / 255.0, 20 / 255.0, 1.0};
constexpr GdkRGBA k_clear {0, 0, 0, 0};

} // namespace

WebWindow::WebWindow(std::string label, GtkWindow* window, WebKitWebView* view, const WindowOptions& options)
    : m_label(std::move(label))
    , m_window(window)
    , m_view(view)
    , m_options(options)
{
}

WebWindow::~WebWindow()
{
    if (m_compositing_handler)
        g_signal_handler_disconnect(m_screen, m_compositing_handler);
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

namespace {

void set_icon(GtkWindow* window, const RgbaPixels& icon)
{
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return;
    // The pixels live in static data for the whole run: the image borrows them.
    GdkPixbuf* image = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, image);
    g_object_unref(image);
}

} // namespace

std::unique_ptr<WebWindow> WebWindow::create(const WindowOptions& options, WebKitWebView* view,
                                             const RgbaPixels& icon)
{
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, options.title.c_str());
    set_icon(window, icon);
    gtk_window_set_default_size(window, int(options.width), int(options.height));
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);

    GdkGeometry hints {};
    int hint_mask = 0;
    if (options.min_width > 0 || options.min_height > 0) {
        hints.min_width = int(options.min_width);
        hints.min_height = int(options.min_height);
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_width > 0 || options.max_height > 0) {
        hints.max_width = options.max_width > 0 ? int(options.max_width) : G_MAXINT;
        hints.max_height = options.max_height > 0 ? int(options.max_height) : G_MAXINT;
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));

    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (options.transparent) {
        // An RGBA visual lets a compositor show what lies beneath the page's panel. It is
        // taken even without one, so a compositor started later can still do so.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    auto web_window = std::unique_ptr<WebWindow>(new WebWindow(options.label, window, view, options));
    if (options.transparent) {
        web_window->m_screen = screen;
        web_window->m_compositing_handler = g_signal_connect(
            screen, "composited-changed",
            G_CALLBACK(+[](GdkScreen*, gpointer data) { static_cast<WebWindow*>(data)->follow_compositing(); }),
            web_window.get());
        web_window->follow_compositing();
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) {
                         auto* self = static_cast<WebWindow*>(data);
                         if (self->m_pending_size == std::pair {event->width, event->height})
                             self->m_pending_size.reset();
                         return FALSE;
                     }),
                     web_window.get());
    g_signal_connect_after(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                               auto* self = static_cast<WebWindow*>(data);
                               if (auto position = std::exchange(self->m_pending_position, std::nullopt))
                                   gtk_window_move(self->m_window, position->first, position->second);
                           }),
                           web_window.get());
    // Mapping follows show and hide; a window the window manager minimised stays mapped for
    // the toolkit and is told apart by its state.
    auto on_screen_changed = +[](GtkWidget*, gpointer data) { static_cast<WebWindow*>(data)->update_on_screen(); };
    g_signal_connect_after(window, "map", G_CALLBACK(on_screen_changed), web_window.get());
    g_signal_connect_after(window, "unmap", G_CALLBACK(on_screen_changed), web_window.get());
    g_signal_connect_after(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                               static_cast<WebWindow*>(data)->update_on_screen();
                               return FALSE;
                           }),
                           web_window.get());
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<WebWindow*>(data);
                         self->m_on_screen->store(false);
                         self->m_window = nullptr;
                         self->m_view = nullptr;
                         if (self->on_destroyed)
                             self->on_destroyed();
                     }),
                     web_window.get());
    // Realise now so the window has its X resources (and properties a test can read)
    // while it stays hidden.
    gtk_widget_realize(GTK_WIDGET(window));
    // Centred once, here, and not by the toolkit's own centring: that one centres again at
    // every show with the size the toolkit last knew, which may be the size before the
    // one just asked for, and would undo the place the program gave the window.
    if (options.center)
        (void)web_window->center();
    if (options.visible)
        gtk_widget_show(GTK_WIDGET(window));
    return web_window;
}

void WebWindow::follow_compositing()
{
    if (!m_view)
        return;
    // Without a compositing manager the X server shows the window's pixels with their alpha
    // ignored, so the translucent panels would be drawn against black. An opaque base in the
    // panels' own tone shows them as designed, with their rounded corners blended in; with a
    // compositor the page is see-through again.
    webkit_web_view_set_background_color(m_view,
        gdk_screen_is_composited(m_screen) ? &k_clear : &k_uncomposited_base);
}

void WebWindow::update_on_screen()
{
    if (!m_window)
        return;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window));
    bool minimised = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
    m_on_screen->store(gtk_widget_get_mapped(GTK_WIDGET(m_window)) && !minimised);
}

Result<void> WebWindow::alive() const
{
    if (!m_window)
        return make_error("the window has been closed");
    return {};
}

Result<void> WebWindow::set_size(LogicalSize size)
{
    HOSTRA_TRY(alive());
    auto clamp = [](double value, double low, double high) {
        int pixels = std::max(1, int(std::lround(value)));
        if (low > 0)
            pixels = std::max(pixels, int(low));
        if (high > 0)
            pixels = std::min(pixels, int(high));
        return pixels;
    };
    int width = clamp(size.width, m_options.min_width, m_options.max_width);
    int height = clamp(size.height, m_options.min_height, m_options.max_height);
    gtk_window_resize(m_window, width, height);
    // Until its configure event the window still reports its old size, shown or hidden;
    // centring must already use the new one.
    m_pending_size = std::pair {width, height};
    return {};
}

Result<void> WebWindow::set_position(PhysicalPosition position)
{
    HOSTRA_TRY(alive());
    double scale = scale_factor().value();
    move_to(int(std::lround(position.x / scale)), int(std::lround(position.y / scale)));
    return {};
}

void WebWindow::move_to(int x, int y)
{
    gtk_window_move(m_window, x, y);
    // GTK keeps a place asked for while hidden for the next show, but drops it there when the
    // server's confirmation of an earlier placement came in while the window was hidden
    // (a dialog hidden right after it appeared); the window is then put there as it maps.
    if (gtk_widget_get_mapped(GTK_WIDGET(m_window)))
        m_pending_position.reset();
    else
        m_pending_position = std::pair {x, y};
}

Result<void> WebWindow::center()
{
    HOSTRA_TRY(alive());
    auto monitor = monitor_of_window(GTK_WIDGET(m_window));
    if (!monitor)
        return make_error("no monitor to centre the window on");
    auto [width, height] = logical_size();
    GdkRectangle area = monitor->work_area_logical;
    move_to(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
}

Result<void> WebWindow::show()
{
    HOSTRA_TRY(alive());
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Result<void> WebWindow::hide()
{
    HOSTRA_TRY(alive());
    gtk_widget_hide(GTK_WIDGET(m_window));
    // A resize still on its way when the window hid never gets its configure event, and
    // would otherwise be taken for the size from now on.
    m_pending_size.reset();
    return {};
}

Result<void> WebWindow::set_focus()
{
    HOSTRA_TRY(alive());
    gtk_window_present_with_time(m_window, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

Result<bool> WebWindow::is_visible() const
{
    HOSTRA_TRY(alive());
    return bool(gtk_widget_get_visible(GTK_WIDGET(m_window)));
}

Result<PhysicalPosition> WebWindow::outer_position() const
{
    HOSTRA_TRY(alive());
    int x = 0;
    int y = 0;
    gtk_window_get_position(m_window, &x, &y);
    double scale = scale_factor().value();
    return PhysicalPosition {int(std::lround(x * scale)), int(std::lround(y * scale))};
}

Result<PhysicalSize> WebWindow::outer_size() const
{
    HOSTRA_TRY(alive());
    // Undecorated or not, the frame drawn by a window manager is not ours to measure;
    // GTK's size is the window's own.
    return inner_size();
}

std::pair<int, int> WebWindow::logical_size() const
{
    if (m_pending_size)
        return *m_pending_size;
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return {width, height};
}

Result<PhysicalSize> WebWindow::inner_size() const
{
    HOSTRA_TRY(alive());
    auto [width, height] = logical_size();
    double scale = scale_factor().value();
    return PhysicalSize {int(std::lround(width * scale)), int(std::lround(height * scale))};
}

Result<double> WebWindow::scale_factor() const
{
    HOSTRA_TRY(alive());
    return double(gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
}

} // namespace hostra::gtk
