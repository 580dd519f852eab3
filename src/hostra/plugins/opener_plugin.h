#pragma once

#include "hostra/plugin.h"
#include "hostra/services/shell_opener.h"

namespace hostra {

// Opens addresses in the desktop's default handler for the page: "open_url", and a
// page script that hands such a click to it. A click on a link marked for a new
// browsing context (or made with Ctrl or Shift) would otherwise do nothing, since the
// window never leaves the application's page.
class OpenerPlugin final : public Plugin {
public:
    explicit OpenerPlugin(ShellOpener opener = ShellOpener()) : m_opener(std::move(opener)) { }
    std::string_view name() const override { return "opener"; }
    std::string page_script() const override;
    Result<Json> invoke(const PluginCall& call) override;

private:
    ShellOpener m_opener;
};

} // namespace hostra
