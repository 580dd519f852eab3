#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tide::testing {

// Plays the desktop's StatusNotifierWatcher on its own connection to the session bus,
// so tray icons register with the test instead of falling back to XEmbed.
class StatusNotifierWatcher {
public:
    struct Registration {
        std::string service; // the registering connection's unique name
        std::string path;    // the item's object path
    };

    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // Runs the main loop until the watcher name is ours; false on failure.
    bool start();
    GDBusConnection* connection() const { return m_connection; }
    const std::vector<Registration>& registrations() const { return m_registrations; }

private:
    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                     GError**, gpointer self);

    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_introspection = nullptr;
    guint m_object_id = 0;
    guint m_name_id = 0;
    enum class NameState { Pending, Owned, Lost } m_name_state = NameState::Pending;
    std::vector<Registration> m_registrations;
};

} // namespace tide::testing
