#pragma once

#include "hostra/plugin.h"
#include "hostra/services/shell_opener.h"

namespace hostra {

// "plugin:shell|open": an address in the user's default browser (http, https, mailto
// and tel only). Nothing here runs programs.
class ShellPlugin final : public Plugin {
public:
    explicit ShellPlugin(ShellOpener opener = ShellOpener()) : m_opener(std::move(opener)) { }
    std::string_view name() const override { return "shell"; }
    Result<Json> invoke(const PluginCall& call) override;

private:
    ShellOpener m_opener;
};

} // namespace hostra
