#pragma once

#include "hostra/app_config.h"
#include "hostra/window.h"
#include "hostra/window_options.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace hostra::gtk {

// A GTK window holding one web view. Main thread only, like all of GTK.
class WebWindow final : public Window {
public:
    // `icon` is shown for the window (title bar, task switcher) unless it is empty.
    static std::unique_ptr<WebWindow> create(const WindowOptions& options, WebKitWebView* view,
                                             const RgbaPixels& icon);
    ~WebWindow() override;

    const std::string& label() const override { return m_label; }
    Result<void> set_size(LogicalSize size) override;
    Result<void> set_position(PhysicalPosition position) override;
    Result<void> center() override;
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<bool> is_visible() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<PhysicalSize> outer_size() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<double> scale_factor() const override;
    std::shared_ptr<const std::atomic<bool>> on_screen() const override { return m_on_screen; }

    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* view() const { return m_view; }
    // Called once when the window is gone (closed by the user or destroyed).
    std::function<void()> on_destroyed;

private:
    WebWindow(std::string label, GtkWindow* window, WebKitWebView* view, const WindowOptions& options);
    Result<void> alive() const;
    // A transparent window's page background: clear while a compositor runs, else opaque.
    void follow_compositing();
    // The logical size GTK reports, or the one last asked for while it has not been
    // applied yet: a resize only takes effect on its configure event, and centring must
    // already use the new size.
    std::pair<int, int> logical_size() const;
    void move_to(int x, int y);
    void update_on_screen();

    std::string m_label;
    GtkWindow* m_window;
    WebKitWebView* m_view;
    WindowOptions m_options;
    std::optional<std::pair<int, int>> m_pending_size;
    // A place asked for while hidden, put into effect once the window is shown.
    std::optional<std::pair<int, int>> m_pending_position;
    GdkScreen* m_screen = nullptr;
    gulong m_compositing_handler = 0;
    std::shared_ptr<std::atomic<bool>> m_on_screen = std::make_shared<std::atomic<bool>>(false);
};

} // namespace hostra::gtk
