/*
 * Checks the path of a call from the page: the router first looks at where the call comes from,
 * then hands plain commands to the application and "plugin:name|command" ones to the permission
 * check and on to the plugin. The Router fixture supplies both decisions as lambdas, with an
 * EchoPlugin that returns what it was given, so the tests can see what arrived. Further tests
 * start a list of plugins in order and run the window plugin's commands against the fake window of
 * FakeApp.
 */
#include "hostra/bridge_router.h"
#include "hostra/plugin_registry.h"
#include "hostra/plugins/window_plugin.h"

#include "support/fake_app.h"

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using hostra::Json;
using hostra::Result;
using tide::testing::FakeApp;

class NullPage final : public hostra::PageCallbacks {
public:
    // These tests look at answers and not at messages to the page, so deliveries are dropped.
    void deliver(std::uint32_t, const std::string&) override { }
};

class EchoPlugin final : public hostra::Plugin {
public:
    // The log is borrowed, not owned, and must outlive the plugin; with the default null nothing
    // is recorded.
    explicit EchoPlugin(std::string name, std::vector<std::string>* log = nullptr, bool fail = false)
        : m_name(std::move(name)), m_log(log), m_fail(fail) { }
    std::string_view name() const override { return m_name; }
    Result<void> initialize(hostra::AppHandle&, const Json&) override
    {
        // Recorded before the failure below, so a plugin that fails to start still shows up as the
        // last one tried.
        if (m_log)
            m_log->push_back(m_name);
        if (m_fail)
            return hostra::make_error("no display");
        return {};
    }
    Result<Json> invoke(const hostra::PluginCall& call) override
    {
        // The call is sent back as its own answer. The scope is run on the path argument, or on an
        // empty text when there is none, so in_scope tells whether the scope granted by the
        // permission check came along.
        return Json {{"plugin", m_name},
                     {"command", call.command},
                     {"args", call.args},
                     {"in_scope", call.url_scope(call.args.value("path", ""))}};
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    bool m_fail;
};

class Router : public ::testing::Test {
protected:
    Router()
        : router(
              [this](std::string_view command, const Json&, const hostra::Answer& answer) {
                  // Recorded for unknown commands too, so own_calls shows that a call got as far
                  // as the application. Returning false without answering leaves the reply to the
                  // router, which says "Command logout not found".
                  own_calls.push_back(std::string(command));
                  if (command != "get_styles_cmd")
                      return false;
                  answer(Json::array());
                  return true;
              },
              [](std::string_view key, const hostra::CallOrigin& origin) -> Result<hostra::UrlScope> {
                  // One command is granted, to one window, with a scope that accepts https:
                  // addresses. Any other pair of command and window gets an error, which the
                  // router passes on as the answer.
                  if (key == "plugin:shell|open" && origin.window_label == "main")
                      return hostra::UrlScope([](std::string_view url) { return url.starts_with("https:"); });
                  return hostra::make_error(fmt::format("{} not allowed", key));
              })
    {
        router.add_plugin(std::make_unique<EchoPlugin>("shell"));
    }

    // The defaults describe a call from the product's own page in the main window; a test
    // overrides just the part it wants refused.
    Result<Json> route(std::string_view command, std::string uri = "hostra://localhost/index.html",
                       std::string label = "main", std::string caller = "hostra://localhost")
    {
        // Stays empty if the router never calls back, so a lost answer fails the test and is not
        // mistaken for an error reply.
        std::optional<Result<Json>> outcome;
        // The path lies within the https: scope granted above, which is why in_scope is expected
        // to be true.
        router.route(command, Json {{"path", "https://example.org"}},
                     {std::move(uri), std::move(label), std::move(caller)}, app, *app.main_window, page,
                     [&](Result<Json> answer) { outcome.emplace(std::move(answer)); });
        // Every command here is answered before routing returns.
        EXPECT_TRUE(outcome.has_value()) << command;
        return outcome ? std::move(*outcome) : Result<Json>(hostra::make_error("not answered"));
    }

    std::vector<std::string> own_calls;
    hostra::BridgeRouter router;
    FakeApp app;
    NullPage page;
};

TEST_F(Router, OwnCommandsGoToTheApplication)
{
    EXPECT_EQ(route("get_styles_cmd").value(), Json::array());
    EXPECT_EQ(route("logout").error(), "Command logout not found");
    EXPECT_THAT(own_calls, ::testing::ElementsAre("get_styles_cmd", "logout"));
}

TEST_F(Router, PluginCommandsPassThePermissionCheckFirst)
{
    auto allowed = route("plugin:shell|open");
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.value()["command"], "open");
    EXPECT_EQ(allowed.value()["in_scope"], true); // the granted scope travels with the call
    EXPECT_EQ(route("plugin:shell|execute").error(), "plugin:shell|execute not allowed");
    EXPECT_EQ(route("plugin:shell|open", "hostra://localhost/", "other").error(), "plugin:shell|open not allowed");
}

TEST_F(Router, DocumentsFromElsewhereReachNothing)
{
    const char* foreign[] = {"https://example.org/", "http://127.0.0.1:8787/", "hostra://localhost.evil/",
                             "hostra://localhost:81/", "file:///tmp/x.html", "about:blank", ""};
    for (const char* uri : foreign) {
        EXPECT_FALSE(route("get_styles_cmd", uri).ok()) << uri;
        EXPECT_FALSE(route("plugin:shell|open", uri).ok()) << uri;
    }
    // Our page in the window, but the call made by a document of another origin (a
    // frame the navigation policy let in, say): refused all the same.
    const char* foreign_callers[] = {"https://example.org", "null", "hostra://localhost.evil", ""};
    // "null" is what browsers give as the origin of an opaque document, such as a sandboxed frame.
    // An empty caller is refused too: an unknown origin does not count as the page's own.
    for (const char* caller : foreign_callers) {
        EXPECT_FALSE(route("get_styles_cmd", "hostra://localhost/index.html", "main", caller).ok()) << caller;
        EXPECT_FALSE(route("plugin:shell|open", "hostra://localhost/index.html", "main", caller).ok()) << caller;
    }
    // The refusals came before the application's handler was reached, not from the handler itself.
    EXPECT_TRUE(own_calls.empty());
    EXPECT_TRUE(hostra::is_local_document("hostra://localhost"));
    EXPECT_TRUE(hostra::is_local_document("hostra://localhost/settings?x#y"));
}

TEST(PluginRegistry, InitialisesInOrderAndStopsAtTheFirstFailure)
{
    std::vector<std::string> log;
    std::vector<std::unique_ptr<hostra::Plugin>> plugins;
    plugins.push_back(std::make_unique<EchoPlugin>("opener", &log));
    plugins.push_back(std::make_unique<EchoPlugin>("store", &log));
    // This one is set to fail, so autostart after it must not appear in the log.
    plugins.push_back(std::make_unique<EchoPlugin>("global-shortcut", &log, true));
    plugins.push_back(std::make_unique<EchoPlugin>("autostart", &log));
    FakeApp app;
    auto outcome = hostra::initialize_plugins(plugins, app, Json::object());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "failed to setup plugin `global-shortcut`: no display");
    EXPECT_THAT(log, ::testing::ElementsAre("opener", "store", "global-shortcut"));
}

TEST(WindowPluginTest, CarriesOutPageWindowCommandsInTheirUnits)
{
    FakeApp app;
    NullPage page;
    // The list of monitors comes from a function passed in, so the test needs no display.
    hostra::WindowPlugin plugin([] {
        hostra::Monitor monitor;
        monitor.name = "DP-1";
        // With a scale of 2, sizes turned into logical units would come out as 1920 by 1080; the
        // checks below expect the full 3840 by 2160.
        monitor.scale_factor = 2;
        monitor.size = {3840, 2160};
        monitor.work_area_size = {3840, 2100};
        return std::vector {monitor};
    });
    // The commands below succeed although this scope refuses every URL, so they do not depend on
    // it.
    hostra::UrlScope no_scope = [](std::string_view) { return false; };
    auto run = [&](std::string_view command, Json args) {
        return plugin.invoke({command, args, app, *app.main_window, page, no_scope});
    };

    // A size or position comes wrapped in the name of its unit, Logical or Physical. An unknown
    // unit such as Inches is refused further down and not read as one of the two.
    ASSERT_TRUE(run("set_size", {{"label", "main"}, {"value", {{"Logical", {{"width", 360}, {"height", 150}}}}}}).ok());
    EXPECT_EQ(app.main_window->size.width, 360);
    EXPECT_EQ(app.main_window->size.height, 150);
    // The negative y must keep its sign, as a monitor can lie above the origin of the desktop.
    ASSERT_TRUE(run("set_position", {{"label", "main"}, {"value", {{"Physical", {{"x", 100}, {"y", -20}}}}}}).ok());
    EXPECT_EQ(app.main_window->position.x, 100);
    EXPECT_EQ(app.main_window->position.y, -20);
    for (const char* command : {"center", "show", "set_focus", "hide"})
        ASSERT_TRUE(run(command, {{"label", "main"}}).ok()) << command;
    EXPECT_THAT(app.main_window->operations,
                ::testing::ElementsAre("set_size", "set_position", "center", "show", "set_focus", "hide"));
    // These reads answer with what the set calls above stored, so they have to come after them.
    EXPECT_EQ(run("outer_position", {{"label", "main"}}).value(), (Json {{"x", 100}, {"y", -20}}));
    EXPECT_EQ(run("outer_size", {{"label", "main"}}).value(), (Json {{"width", 360}, {"height", 150}}));

    auto monitors = run("available_monitors", Json::object()).value();
    EXPECT_EQ(monitors[0]["scaleFactor"], 2.0);
    EXPECT_EQ(monitors[0]["size"], (Json {{"width", 3840}, {"height", 2160}}));
    EXPECT_EQ(monitors[0]["workArea"]["size"], (Json {{"width", 3840}, {"height", 2100}}));

    // A label that matches no window is an error and does not fall back to the main window.
    EXPECT_EQ(run("show", {{"label", "settings"}}).error(), "window not found: settings");
    EXPECT_FALSE(run("set_size", {{"label", "main"}, {"value", {{"Inches", {{"width", 1}}}}}}).ok());
    // From here on the fake window fails this one operation, and its error must reach the page
    // instead of a success.
    app.main_window->failing_operation = "center";
    EXPECT_EQ(run("center", {{"label", "main"}}).error(), "center failed");
}

} // namespace
