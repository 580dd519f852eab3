#include "hostra/services/xdg_autostart.h"

#include "hostra/services/desktop_entry.h"

#include <fmt/format.h>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace hostra {

namespace {

constexpr const char* k_entry_file_name = "com.quillmarch.tide.desktop";
constexpr const char* k_entry_group = "Desktop Entry";

struct GErrorText {
    GError* error = nullptr;
    ~GErrorText()
    {
        if (error)
            g_error_free(error);
    }
    std::string text() const { return error ? error->message : "unknown error"; }
};

// Read from the environment on every create() rather than through GLib, which caches
// the folder for the life of the process.
Result<std::filesystem::path> user_config_dir()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // The base-directory rules ignore a relative value.
    if (config_home && config_home[0] == '/')
        return std::filesystem::path(config_home);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".config";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir) / ".config";
    return make_error("Cannot find the user's configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

Result<std::filesystem::path> own_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error(fmt::format("Cannot find the program's own path: {}", error.message()));
    return path;
}

std::string entry_text(const std::vector<std::string>& command)
{
    return fmt::format("[{}]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Quillmarch Tide\n"
                       "Comment=Voice dictation\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       k_entry_group, desktop_entry_exec_value(command));
}

// A boolean key that is present and reads as false; a missing or malformed key does not
// count, as desktop sessions treat it.
bool key_is_false(GKeyFile* file, const char* key)
{
    GErrorText error;
    gboolean value = g_key_file_get_boolean(file, k_entry_group, key, &error.error);
    return !error.error && !value;
}

bool key_is_true(GKeyFile* file, const char* key)
{
    GErrorText error;
    gboolean value = g_key_file_get_boolean(file, k_entry_group, key, &error.error);
    return !error.error && value;
}

} // namespace

XdgAutostart::XdgAutostart(std::filesystem::path entry_path, std::vector<std::string> command)
    : m_entry_path(std::move(entry_path))
    , m_command(std::move(command))
{
}

Result<std::unique_ptr<XdgAutostart>> XdgAutostart::create(std::vector<std::string> arguments)
{
    auto config_dir = HOSTRA_TRY(user_config_dir());
    auto program = HOSTRA_TRY(own_executable());
    std::vector<std::string> command {program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<XdgAutostart>(config_dir / "autostart" / k_entry_file_name, std::move(command));
}

Result<void> XdgAutostart::enable()
{
    const auto folder = m_entry_path.parent_path();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return make_error(fmt::format("Cannot create the folder {}: {}", folder.string(), std::strerror(errno)));

    // Written beside the entry and renamed over it, so a crash never leaves a torn entry
    // that the session would trip over at the next login.
    const std::string text = entry_text(m_command);
    GErrorText error;
    if (!g_file_set_contents_full(m_entry_path.c_str(), text.data(), gssize(text.size()),
                                  GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
                                  0644, &error.error))
        return make_error(error.text());
    return {};
}

Result<void> XdgAutostart::disable()
{
    if (::unlink(m_entry_path.c_str()) != 0 && errno != ENOENT)
        return make_error(fmt::format("Cannot remove {}: {}", m_entry_path.string(), std::strerror(errno)));
    return {};
}

Result<bool> XdgAutostart::is_enabled()
{
    std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> file(g_key_file_new(), g_key_file_unref);
    GErrorText error;
    if (!g_key_file_load_from_file(file.get(), m_entry_path.c_str(), G_KEY_FILE_NONE, &error.error)) {
        if (g_error_matches(error.error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
            return false;
        // A file the session cannot parse starts nothing; one it cannot read is a fault
        // the user should hear about.
        if (error.error->domain == G_KEY_FILE_ERROR)
            return false;
        return make_error(error.text());
    }
    if (!g_key_file_has_group(file.get(), k_entry_group))
        return false;
    return !key_is_true(file.get(), "Hidden") && !key_is_false(file.get(), "X-GNOME-Autostart-enabled");
}

} // namespace hostra
