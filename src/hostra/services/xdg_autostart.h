#pragma once

#include "hostra/services/autostart.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hostra {

// The login item of XDG desktops: a desktop entry in the user's autostart folder. The
// session starts every entry there unless it is marked Hidden=true or, on GNOME,
// X-GNOME-Autostart-enabled=false; disabling removes the entry.
class XdgAutostart final : public Autostart {
public:
    // An entry at `entry_path` that runs `command` (program first, then its arguments).
    XdgAutostart(std::filesystem::path entry_path, std::vector<std::string> command);

    // The entry "com.quillmarch.tide.desktop" in $XDG_CONFIG_HOME/autostart (by default
    // ~/.config/autostart) that starts this very executable with `arguments`.
    static Result<std::unique_ptr<XdgAutostart>> create(std::vector<std::string> arguments);

    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

    const std::filesystem::path& entry_path() const { return m_entry_path; }

private:
    std::filesystem::path m_entry_path;
    std::vector<std::string> m_command;
};

} // namespace hostra
