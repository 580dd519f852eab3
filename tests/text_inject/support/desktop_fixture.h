#pragma once

#include "text_inject/support/eventually.h"
#include "text_inject/support/private_x_server.h"
#include "text_inject/support/text_entry_window.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace tide::testing {

// A private X server, with a window manager unless told otherwise, and the text-entry
// windows the test opens on it. Windows close before the server goes.
class DesktopFixture : public ::testing::Test {
protected:
    explicit DesktopFixture(PrivateXServer::WindowManager window_manager = PrivateXServer::WindowManager::Openbox)
        : m_window_manager(window_manager)
    {
    }

    void SetUp() override
    {
        if (auto missing = desktop_session_missing())
            GTEST_SKIP() << *missing;
        auto started = PrivateXServer::start(m_window_manager);
        ASSERT_TRUE(started.ok()) << started.error();
        m_server.emplace(std::move(*started));
    }

    // Opens a window; with a window manager, waits until it has the focus.
    TextEntryWindow& open_window(const std::string& title)
    {
        auto window = TextEntryWindow::open(title);
        if (!window.ok())
            throw std::runtime_error(window.error());
        m_windows.push_back(std::move(*window));
        TextEntryWindow& opened = m_windows.back();
        if (m_window_manager == PrivateXServer::WindowManager::Openbox && !eventually([&] { return active_window() == opened.id(); }))
            throw std::runtime_error("the window manager did not focus the new window");
        return opened;
    }

private:
    PrivateXServer::WindowManager m_window_manager;
    std::optional<PrivateXServer> m_server;
    std::deque<TextEntryWindow> m_windows;
};

} // namespace tide::testing
