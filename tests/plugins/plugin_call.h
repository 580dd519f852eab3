#pragma once

#include "hostra/plugin.h"
#include "support/fake_app.h"

#include <optional>
#include <string_view>

namespace hostra::testing {

class NullPage final : public PageCallbacks {
public:
    void deliver(std::uint32_t, const std::string&) override { }
};

// Calls plugin commands as the bridge would, from window "main" of a fake application,
// with a scope that admits the addresses `in_scope` accepts.
class PluginCaller {
public:
    PluginCaller(Plugin& plugin, tide::testing::FakeApp& app, UrlScope in_scope = [](std::string_view) { return true; })
        : m_plugin(plugin)
        , m_app(app)
        , m_scope(std::move(in_scope))
    {
    }

    Result<Json> operator()(std::string_view command, const Json& args = Json::object())
    {
        return m_plugin.invoke({command, args, m_app, *m_app.main_window, m_page, m_scope});
    }

    // For commands that may answer later: the answer, once it has come.
    std::shared_ptr<std::optional<Result<Json>>> later(std::string_view command, const Json& args)
    {
        auto outcome = std::make_shared<std::optional<Result<Json>>>();
        m_plugin.invoke_async({command, args, m_app, *m_app.main_window, m_page, m_scope},
                              [outcome](Result<Json> answer) { outcome->emplace(std::move(answer)); });
        return outcome;
    }

private:
    Plugin& m_plugin;
    tide::testing::FakeApp& m_app;
    UrlScope m_scope;
    NullPage m_page;
};

} // namespace hostra::testing
