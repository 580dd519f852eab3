/*
 * Claims the application's identifier on the session bus or passes this launch to the process that
 * already has it. initialize connects, exports the hand-over object, then alternates claim_name
 * and hand_over until one of them settles the launch; a completed hand-over exits the process from
 * inside initialize. Both sides derive the same object path from the identifier and share one
 * interface description. In the running instance on_method_call decodes the arguments, runs the
 * callback and then replies, which releases the waiting launch.
 */
#include "hostra/gtk/single_instance_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace hostra::gtk {

namespace {

// This name and the method name below also stand in the XML: hand_over calls by these constants,
// while registration follows the XML, so all of them have to change together.
constexpr const char* interface_name = "org.hostra.SingleInstance";
constexpr const char* method_name = "HandOver";
// Arguments and folder go as byte strings: a launch's arguments need not be UTF-8.
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.hostra.SingleInstance">
    <method name="HandOver">
      <arg type="aay" name="args" direction="in"/>
      <arg type="ay" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)xml";

// The bus's RequestName flag and answers, as every D-Bus daemon numbers them.
constexpr guint32 name_flag_do_not_queue = 4;
constexpr guint32 name_reply_primary_owner = 1;
constexpr guint32 name_reply_exists = 3;
constexpr guint32 name_reply_already_owner = 4;

// A running instance that ends while a launch looks for it frees the name; the launch
// then claims it itself. Bounded, so two launches racing an exiting instance settle.
constexpr int claim_attempts = 3;

// Copies the text before clearing, since the message belongs to the error. Clearing also sets the
// caller's pointer back to null, and a null error yields the fallback.
std::string take_message(GError*& error, std::string_view fallback)
{
    std::string message = error ? error->message : std::string(fallback);
    g_clear_error(&error);
    return message;
}

// "com.quillmarch.tide" -> "/com/quillmarch/tide/SingleInstance".
std::string object_path_for(const std::string& bus_name)
{
    std::string path = "/";
    // Bus names may contain '-', object paths may not, so it becomes '_': "org.demo.my-app" gives
    // "/org/demo/my_app/SingleInstance".
    for (char c : bus_name)
        path += c == '.' ? '/' : (c == '-' ? '_' : c);
    return path + "/SingleInstance";
}

std::string as_text(const char* bytes)
{
    // Bytes that are not UTF-8 become U+FFFD, so the callback gets valid text but not necessarily
    // the original bytes. GLib returns a new string, which is freed once the result has been
    // copied.
    std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(bytes, -1), g_free);
    return valid.get();
}

} // namespace

SingleInstancePlugin::SingleInstancePlugin(int argc, char** argv, OnSecondInstance on_second_instance)
    : m_raw_args(argv, argv + argc)
    , m_on_second_instance(std::move(on_second_instance))
{
}

SingleInstancePlugin::~SingleInstancePlugin()
{
    // The session connection is shared within the process and can outlive this object. A
    // registration left behind would keep calling on_method_call with a dangling pointer, so it
    // goes first, while the connection is still held.
    if (m_bus && m_registration)
        g_dbus_connection_unregister_object(m_bus, m_registration);
    if (m_bus)
        g_object_unref(m_bus);
}

Result<void> SingleInstancePlugin::initialize(AppHandle& app, const Json&)
{
    // Set before the export, because on_method_call skips the callback while this is null.
    m_app = &app;
    std::string bus_name = app.identifier();
    // Unique names such as ":1.42" are valid bus names too, but the bus assigns them itself and
    // nobody can request one.
    if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str()))
        return make_error(fmt::format("the identifier {} is not a valid bus name", bus_name));

    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_bus)
        return make_error(fmt::format("cannot reach the session bus to claim {}: {}", bus_name,
                                      take_message(error, "no session bus")));

    std::string object_path = object_path_for(bus_name);
    // Exported before the name is claimed, so a launch that finds the name taken can
    // always reach the instance that holds it.
    HOSTRA_TRY(export_hand_over(object_path));
    // Say the name is taken but its owner quits before the call: hand_over returns false and the
    // second round claims the freed name. An error from either step ends the loop at once, and
    // three rounds without a result fail the start.
    for (int attempt = 0; attempt < claim_attempts; ++attempt) {
        if (HOSTRA_TRY(claim_name(bus_name)) == Claim::Primary)
            return {};
        if (HOSTRA_TRY(hand_over(bus_name, object_path))) {
            std::fflush(nullptr);
            std::exit(0);
        }
    }
    return make_error(fmt::format("{} was neither free nor answering on the session bus", bus_name));
}

Result<void> SingleInstancePlugin::export_hand_over(const std::string& object_path)
{
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (!node)
        return make_error(take_message(error, "invalid interface description"));
    static const GDBusInterfaceVTable vtable {&SingleInstancePlugin::on_method_call, nullptr, nullptr, {}};
    // Method calls arrive on the main loop: this runs on the main thread before it starts.
    m_registration = g_dbus_connection_register_object(m_bus, object_path.c_str(), node->interfaces[0], &vtable,
                                                       this, nullptr, &error);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go whether or not registering worked.
    g_dbus_node_info_unref(node);
    if (!m_registration)
        return make_error(fmt::format("cannot offer the hand-over on the session bus: {}",
                                      take_message(error, "registration failed")));
    return {};
}

Result<SingleInstancePlugin::Claim> SingleInstancePlugin::claim_name(const std::string& bus_name)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name.c_str(), name_flag_do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return make_error(fmt::format("cannot claim {} on the session bus: {}", bus_name,
                                      take_message(error, "no answer")));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == name_reply_primary_owner || answer == name_reply_already_owner)
        return Claim::Primary;
    if (answer == name_reply_exists)
        return Claim::TakenByAnother;
    // Answer 2, queued, is not expected because the request forbids queueing; it would end here as
    // an error like any other number.
    return make_error(fmt::format("cannot claim {} on the session bus: unexpected answer {}", bus_name, answer));
}

Result<bool> SingleInstancePlugin::hand_over(const std::string& bus_name, const std::string& object_path)
{
    // Each bytestring carries its terminating zero byte, which the receiver needs to read it back.
    // g_variant_new below consumes the builder, so it needs no clearing here. The call also
    // forbids auto-start: the bus must not launch a program just to receive this hand-over.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
    for (const auto& arg : m_raw_args)
        g_variant_builder_add_value(&args, g_variant_new_bytestring(arg.c_str()));
    std::unique_ptr<char, decltype(&g_free)> cwd(g_get_current_dir(), g_free);

    GError* error = nullptr;
    // No time limit: the launch ends only once the running instance has handled it,
    // however busy its main thread is.
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, bus_name.c_str(), object_path.c_str(), interface_name, method_name,
        g_variant_new("(aay^ay)", &args, cwd.get()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr,
        &error);
    if (reply) {
        g_variant_unref(reply);
        return true;
    }
    // These two errors mean nobody owned the name when the call arrived, so nothing was delivered
    // and claiming again is harmless. Any other error fails the start, as the running instance may
    // already have seen the launch.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        g_clear_error(&error);
        return false;
    }
    return make_error(fmt::format("cannot hand this launch over to the running instance: {}",
                                  take_message(error, "no answer")));
}

void SingleInstancePlugin::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation, gpointer self_pointer)
{
    auto* self = static_cast<SingleInstancePlugin*>(self_pointer);
    // Returning an error uses up the invocation, so the function must leave without answering a
    // second time.
    if (g_strcmp0(method, method_name) != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    GVariant* raw_args = nullptr;
    const char* cwd = nullptr;
    // "@aay" hands out a new reference, released below; "^&ay" only borrows the folder's bytes
    // from parameters, so they are copied and not freed.
    g_variant_get(parameters, "(@aay^&ay)", &raw_args, &cwd);
    std::vector<std::string> args;
    GVariantIter iter;
    g_variant_iter_init(&iter, raw_args);
    while (GVariant* arg = g_variant_iter_next_value(&iter)) {
        // The bytes belong to arg, so as_text has to copy them before the unref.
        args.push_back(as_text(g_variant_get_bytestring(arg)));
        g_variant_unref(arg);
    }
    std::string cwd_text = as_text(cwd);
    g_variant_unref(raw_args);

    if (self->m_on_second_instance && self->m_app)
        self->m_on_second_instance(*self->m_app, args, cwd_text);
    // Answered only now: the launch waits for this before it ends.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

Result<Json> SingleInstancePlugin::invoke(const PluginCall& call)
{
    // The page gets no commands from this plugin: a command "focus" is reported as
    // "plugin:single-instance|focus" not found.
    return command_not_found(fmt::format("plugin:single-instance|{}", call.command));
}

} // namespace hostra::gtk
