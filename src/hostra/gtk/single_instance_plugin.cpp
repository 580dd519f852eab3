#include "hostra/gtk/single_instance_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstdlib>

namespace hostra::gtk {

Result<void> SingleInstancePlugin::initialize(AppHandle&, const Json&)
{
    GApplication* application = g_application_get_default();
    if (!application)
        return make_error("no application to guard");
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        std::string message = error ? error->message : "registration failed";
        g_clear_error(&error);
        return make_error(message);
    }
    if (g_application_get_is_remote(application)) {
        // Sends our command line and working folder to the running instance and
        // returns once it has handled them.
        int status = g_application_run(application, m_argc, m_argv);
        std::exit(status);
    }
    return {};
}

Result<Json> SingleInstancePlugin::invoke(const PluginCall& call)
{
    return command_not_found(fmt::format("plugin:single-instance|{}", call.command));
}

} // namespace hostra::gtk
