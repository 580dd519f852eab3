/*
 * Lets the page register system-wide shortcuts and sends their events back over a channel. The
 * service is created by the first command that needs it. m_registered records what the page holds,
 * so that on_page_reset() can release it.
 */
#include "hostra/plugins/global_shortcut_plugin.h"

#include "hostra/bridge_router.h"
#include "hostra/channel.h"

#include <fmt/format.h>

namespace hostra {

namespace {

Result<std::vector<std::string>> accelerators(const Json& args)
{
    if (!args.contains("shortcuts") || !args["shortcuts"].is_array())
        return make_error("expected a list of shortcuts");
    std::vector<std::string> list;
    for (const auto& item : args["shortcuts"]) {
        if (!item.is_string())
            return make_error("a shortcut must be a string");
        list.push_back(item.get<std::string>());
    }
    return list;
}

} // namespace

Result<GlobalShortcuts*> GlobalShortcutPlugin::service()
{
    // If the factory fails, m_service stays null and the next command tries again.
    if (!m_service)
        m_service = HOSTRA_TRY(m_factory());
    return m_service.get();
}

Result<Json> GlobalShortcutPlugin::register_shortcuts(const PluginCall& call)
{
    // Has to come first: it fails unless args is an object, and value() on the next line throws
    // for anything else. The service is requested last, so malformed arguments do not create it.
    auto list = HOSTRA_TRY(accelerators(call.args));
    auto channel = HOSTRA_TRY(Channel::from_argument(call.page, call.args.value("handler", Json())));
    GlobalShortcuts* shortcuts = HOSTRA_TRY(service());
    // Holds this call's successes apart from m_registered. If the third of three shortcuts fails,
    // the first two are unregistered and m_registered is untouched.
    std::vector<std::string> registered;
    for (const auto& accelerator : list) {
        // The channel is captured by value because events arrive after this call has returned.
        auto outcome = shortcuts->register_shortcut(accelerator, [channel](const ShortcutEvent& event) {
            channel->send({{"shortcut", event.shortcut}, {"id", event.id}, {"state", to_string(event.state)}});
        });
        if (!outcome) {
            // All or nothing: a call that fails leaves no half of its shortcuts behind.
            for (const auto& done : registered)
                (void)shortcuts->unregister_shortcut(done);
            if (m_on_registration)
                m_on_registration(call.app, accelerator, outcome.error());
            return std::move(outcome).take_error();
        }
        registered.push_back(accelerator);
    }
    // Success is reported only once the whole list is registered, so no shortcut is announced and
    // then rolled back.
    if (m_on_registration) {
        for (const auto& accelerator : registered)
            m_on_registration(call.app, accelerator, std::nullopt);
    }
    m_registered.insert(m_registered.end(), registered.begin(), registered.end());
    return Json(nullptr);
}

void GlobalShortcutPlugin::on_page_reset()
{
    // Releases the shortcuts but keeps the service for the new page. Failures are ignored and the
    // list is cleared regardless, since the old channels are of no more use.
    if (m_service) {
        for (const auto& accelerator : m_registered)
            (void)m_service->unregister_shortcut(accelerator);
    }
    m_registered.clear();
}

Result<Json> GlobalShortcutPlugin::invoke(const PluginCall& call)
{
    if (call.command == "register")
        return register_shortcuts(call);
    if (call.command == "unregister") {
        auto list = HOSTRA_TRY(accelerators(call.args));
        GlobalShortcuts* shortcuts = HOSTRA_TRY(service());
        for (const auto& accelerator : list) {
            HOSTRA_TRY(shortcuts->unregister_shortcut(accelerator));
            // Removed right after each success, so if a later shortcut fails, m_registered still
            // reflects those already released.
            std::erase(m_registered, accelerator);
        }
        return Json(nullptr);
    }
    if (call.command == "is_registered") {
        if (!call.args.contains("shortcut") || !call.args["shortcut"].is_string())
            return make_error("expected a shortcut");
        GlobalShortcuts* shortcuts = HOSTRA_TRY(service());
        return Json(HOSTRA_TRY(shortcuts->is_registered(call.args["shortcut"].get<std::string>())));
    }
    return command_not_found(fmt::format("plugin:global-shortcut|{}", call.command));
}

} // namespace hostra
