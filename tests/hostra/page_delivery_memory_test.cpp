#include "hostra/gtk/page_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;

// Bytes the process holds through malloc right now: small blocks from the heap, large
// ones (a delivered message of a megabyte) mapped on their own.
std::size_t heap_in_use()
{
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void run_main_loop_for(std::chrono::milliseconds span)
{
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE);
}

class PageDeliveryMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs an X display (scripts/with-test-session.sh)";
        m_folder = std::filesystem::temp_directory_path() / ("page-delivery-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        m_host.emplace(m_assets, std::string {}, m_folder / "data", m_folder / "cache", std::vector<std::string> {},
                       hostra::gtk::PageHost::Handlers {});
        m_view = m_host->create_view("main");
        g_object_ref_sink(m_view);
        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
        webkit_web_view_load_html(m_view, "<p>page</p>", "about:blank");
        for (auto until = std::chrono::steady_clock::now() + 20s;
             webkit_web_view_is_loading(m_view) && std::chrono::steady_clock::now() < until;)
            g_main_context_iteration(nullptr, FALSE);
    }

    void TearDown() override
    {
        if (m_window)
            gtk_widget_destroy(m_window);
        if (m_view)
            g_object_unref(m_view);
        m_host.reset();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    hostra::AssetTable m_assets {hostra::EmbeddedAssets {}};
    std::filesystem::path m_folder;
    std::optional<hostra::gtk::PageHost> m_host;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
};

// Every audio packet the page receives goes through here; a host that kept what it
// delivered would grow by the whole stream over a day of dictation.
TEST_F(PageDeliveryMemoryTest, DeliveredMessagesAreNotKept)
{
    const std::string message = "[" + std::string(1 << 20, '7') + "]";
    constexpr int deliveries = 100;
    // Let the web view's own start-up allocations settle before the baseline.
    run_main_loop_for(500ms);
    const std::size_t before = heap_in_use();

    for (int i = 0; i < deliveries; ++i)
        m_host->deliver(std::uint32_t(i), message);

    // Whatever is still queued for the page drains as the loop runs; kept copies never do.
    constexpr std::size_t allowed = 20u << 20;
    std::size_t grown = 0;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        run_main_loop_for(100ms);
        grown = heap_in_use() > before ? heap_in_use() - before : 0;
        if (grown < allowed)
            break;
    }
    EXPECT_LT(grown, allowed) << "the heap grew by " << grown / (1 << 20) << " MB after " << deliveries
                              << " deliveries of 1 MB";
}

} // namespace
