#pragma once

#include "hostra/plugin.h"

namespace hostra::gtk {

// Keeps one instance per user session. The first launch claims the application's
// identity on the session bus; a later launch hands its arguments and working folder to
// the running instance, waits until they were handled, and ends with exit code 0
// before it creates any window. The session bus belongs to one user, so only that
// user's launches can hand anything over.
class SingleInstancePlugin final : public Plugin {
public:
    SingleInstancePlugin(int argc, char** argv) : m_argc(argc), m_argv(argv) { }
    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(AppHandle&, const Json& config) override;
    Result<Json> invoke(const PluginCall& call) override;

private:
    int m_argc;
    char** m_argv;
};

} // namespace hostra::gtk
