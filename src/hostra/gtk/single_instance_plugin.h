#pragma once

#include "hostra/plugin.h"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace hostra::gtk {

// Keeps one instance per user session. The first launch claims the application's
// identifier as a name on the session bus; a later launch hands its arguments and
// working folder to the running instance, waits until they were handled, and ends with
// exit code 0 before it creates any window. A launch that can neither claim the name
// nor hand over fails its start: it never runs as a second full program.
//
// The arguments travel exactly as the launch got them: nothing here parses them. The
// session bus belongs to one user, so only that user's launches can hand anything over.
class SingleInstancePlugin final : public Plugin {
public:
    // Called on the main thread for each later launch, with its arguments (program path
    // first) and working folder.
    using OnSecondInstance =
        std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

    SingleInstancePlugin(int argc, char** argv, OnSecondInstance on_second_instance);
    ~SingleInstancePlugin() override;

    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(AppHandle& app, const Json& config) override;
    Result<Json> invoke(const PluginCall& call) override;

private:
    enum class Claim { Primary, TakenByAnother };

    Result<void> export_hand_over(const std::string& object_path);
    Result<Claim> claim_name(const std::string& bus_name);
    // True when the running instance took the launch; false when it was gone by then.
    Result<bool> hand_over(const std::string& bus_name, const std::string& object_path);
    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* object_path,
                               const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);

    std::vector<std::string> m_raw_args; // bytes as the launch got them
    OnSecondInstance m_on_second_instance;
    AppHandle* m_app = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_registration = 0;
};

} // namespace hostra::gtk
