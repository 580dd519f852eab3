/*
 * Calls the autostart plugin's commands by name, with a login entry that only flips a bool, to
 * check their effect and the errors for a call made too early or to an unknown command.
 */
#include "hostra/plugins/autostart_plugin.h"
#include "plugins/plugin_call.h"

#include <gtest/gtest.h>

namespace {

using hostra::Json;

// Keeps its state in the test's bool, which it does not own and which must outlive it; the test
// can thus see a change without reaching into the plugin.
class SwitchedEntry final : public hostra::Autostart {
public:
    explicit SwitchedEntry(bool* on) : m_on(on) { }
    hostra::Result<void> enable() override { return (*m_on = true), hostra::Result<void>(); }
    hostra::Result<void> disable() override { return (*m_on = false), hostra::Result<void>(); }
    hostra::Result<bool> is_enabled() override { return *m_on; }

private:
    bool* m_on;
};

TEST(AutostartPluginTest, ItsCommandsSwitchTheLoginEntry)
{
    bool on = false;
    hostra::AutostartPlugin plugin([&] { return hostra::Result<std::unique_ptr<hostra::Autostart>>(std::make_unique<SwitchedEntry>(&on)); });
    tide::testing::FakeApp app;
    hostra::testing::PluginCaller call {plugin, app};
    // Before initialize a command must return an error, not touch an entry that isn't there.
    EXPECT_EQ(call("enable").error(), "the autostart helper is not ready");
    ASSERT_TRUE(plugin.initialize(app, Json()).ok());

    ASSERT_TRUE(call("enable").ok());
    EXPECT_TRUE(on);
    EXPECT_EQ(call("is_enabled").value(), Json(true));
    ASSERT_TRUE(call("disable").ok());
    EXPECT_EQ(call("is_enabled").value(), Json(false));
    EXPECT_EQ(call("toggle").error(), "Command plugin:autostart|toggle not found");
}

} // namespace
