/*
 * Answers tray icons on the session bus as a desktop's watcher would, and remembers which ones
 * registered. start() opens a private connection, exports the object, requests the well-known name
 * and runs the main loop until the bus has decided. From then on GDBus calls the two static
 * handlers from the main loop, with the watcher passed as user data, so registrations arrive only
 * while a test runs that loop.
 */
#include "status_notifier_watcher.h"

#include "main_loop.h"

namespace tide::testing {

namespace {

// GDBus checks incoming calls against this description before on_method_call() runs, so the
// handler can count on a single string argument.
constexpr auto watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher() = default;

// Each handle is checked because start() may have stopped partway or never run. The name and the
// object are released first, as both need the connection that is closed last.
StatusNotifierWatcher::~StatusNotifierWatcher()
{
    if (m_name_id)
        g_bus_unown_name(m_name_id);
    if (m_object_id)
        g_dbus_connection_unregister_object(m_connection, m_object_id);
    if (m_introspection)
        g_dbus_node_info_unref(m_introspection);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
}

bool StatusNotifierWatcher::start()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address)
        return false;
    // A connection of its own, not the process-wide shared one, so the destructor can close it
    // without cutting off others. The message bus flag makes it register with the bus and receive
    // a unique name.
    m_connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!m_connection)
        return false;

    m_introspection = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    // Exported before the name is requested, so a client that sees the name appear finds the
    // object already answering.
    m_object_id = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher",
                                                    m_introspection->interfaces[0], &vtable, this, nullptr, nullptr);
    // With no flags set, a name that already has an owner is not taken over: the second callback
    // runs and start() returns false.
    m_name_id = g_bus_own_name_on_connection(
        m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StatusNotifierWatcher*>(self)->m_name_state = NameState::Owned;
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StatusNotifierWatcher*>(self)->m_name_state = NameState::Lost;
        },
        this, nullptr);
    // Both name callbacks come through the main loop. If neither runs within the default 5
    // seconds, the state stays Pending and start() fails too.
    run_main_loop_until([this] { return m_name_state != NameState::Pending; });
    return m_object_id && m_name_state == NameState::Owned;
}

void StatusNotifierWatcher::on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                           const gchar* method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation, gpointer self)
{
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    const gchar* argument = nullptr;
    g_variant_get(parameters, "(&s)", &argument);
    if (g_str_equal(method, "RegisterStatusNotifierItem")) {
        // Items name either their object path (the sender is the service) or a bus name.
        if (argument[0] == '/')
            watcher->m_registrations.push_back({sender, argument});
        else
            watcher->m_registrations.push_back({argument, "/StatusNotifierItem"});
    }
    // Host registrations get the same empty reply without being recorded; a call left unanswered
    // would keep its sender waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                 const gchar* property, GError**, gpointer self)
{
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    // Says a host is present without tracking any, so that icons see a tray to register with.
    if (g_str_equal(property, "IsStatusNotifierHostRegistered"))
        return g_variant_new_boolean(TRUE);
    if (g_str_equal(property, "ProtocolVersion"))
        return g_variant_new_int32(0);
    // The one declared property left is the item list. Each entry joins service and path, such as
    // ":1.42/org/item".
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& registration : watcher->m_registrations)
        g_variant_builder_add(&items, "s", (registration.service + registration.path).c_str());
    return g_variant_builder_end(&items);
}

} // namespace tide::testing
