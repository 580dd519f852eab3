/*
 * Plays the desktop panel's part towards a tray item: it reads the item's properties, fetches its
 * menu and clicks entries over D-Bus. Each request goes through one helper that waits by running
 * the main loop. Menu replies are copied into plain nodes, which the text listing and the label
 * search then walk without touching D-Bus. A click needs the id from such a node, so the layout is
 * fetched first.
 */
#include "dbus_menu_client.h"

#include "main_loop.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace tide::testing {

// A null reply_type accepts a reply of any type; otherwise a reply of another type counts as a
// failure. If parameters is a floating variant, the call takes it over, so callers pass a new one
// and do not release it.
GVariant* call_dbus(GDBusConnection* connection, const std::string& service, const std::string& path,
                    const char* interface, const char* method, GVariant* parameters, const char* reply_type,
                    std::string& error)
{
    // Shared with the callback, which may still come after this call gave up waiting.
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    };
    // The callback receives a single raw pointer, so its share of the state sits in a
    // heap-allocated shared_ptr. The copy in result is the caller's own share.
    auto pending = new std::shared_ptr<Pending>(std::make_shared<Pending>());
    std::shared_ptr<Pending> result = *pending;
    g_dbus_connection_call(
        connection, service.c_str(), path.c_str(), interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* async_result, gpointer data) {
            // Takes back the heap-allocated share, so it is freed on every way out of the
            // callback.
            std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
            GError* failure = nullptr;
            (*pending)->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async_result, &failure);
            if (failure) {
                (*pending)->error = failure->message;
                g_error_free(failure);
            }
            (*pending)->done = true;
        },
        pending);
    // D-Bus itself gives up after 5000 ms and reports an error through the callback, so the 20
    // seconds are only a backstop.
    if (!run_main_loop_until([&] { return result->done; }, std::chrono::seconds(20))) {
        error = fmt::format("no reply to {}.{}", interface, method);
        return nullptr;
    }
    // On success this is empty, which also clears a message left in error by an earlier call.
    error = result->error;
    return result->reply;
}

std::map<std::string, std::string> read_item_properties(GDBusConnection* connection, const std::string& service,
                                                        const std::string& path, std::string& error)
{
    std::map<std::string, std::string> properties;
    GVariant* reply = call_dbus(connection, service, path, "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})", error);
    // An item without matching properties also gives an empty map; error tells the two apart.
    if (!reply)
        return properties;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed from the reply, while each value is a new reference that has to be
    // released in the loop.
    while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
        // g_variant_get_string accepts only string-like types, so flags, numbers and icon data are
        // passed over.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            properties[key] = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

namespace {

// dbusmenu labels mark the access key with an underscore and write a literal one
// doubled; a panel shows the text without the marks.
std::string displayed_label(std::string_view label)
{
    std::string shown;
    // For example, "_Save__as" becomes "Save_as": the first mark is dropped, and of the doubled
    // one the second is kept and skipped over. A single underscore at the end disappears.
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_')
            shown += label[i];
        else if (i + 1 < label.size() && label[i + 1] == '_')
            shown += label[++i];
    }
    return shown;
}

DbusMenuNode read_node(GVariant* node)
{
    DbusMenuNode result;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The @ signs hand out both parts as new references, released at the end; the strings looked
    // up below are borrowed from them and copied before that.
    g_variant_get(node, "(i@a{sv}@av)", &result.id, &properties, &children);

    if (const gchar* label = nullptr; g_variant_lookup(properties, "label", "&s", &label))
        result.label = displayed_label(label);
    if (const gchar* type = nullptr; g_variant_lookup(properties, "type", "&s", &type))
        result.type = type;
    if (const gchar* display = nullptr; g_variant_lookup(properties, "children-display", "&s", &display))
        result.children_display = display;
    // Lookups write only when the property is present with the right type, so an absent one leaves
    // the node's default of true.
    gboolean flag = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &flag))
        result.enabled = flag;
    if (g_variant_lookup(properties, "visible", "b", &flag))
        result.visible = flag;

    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    // The children are variants that wrap the real nodes, so each round holds two references, the
    // wrapper and its content, and releases both.
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        GVariant* child_node = g_variant_get_variant(child);
        result.children.push_back(read_node(child_node));
        g_variant_unref(child_node);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return result;
}

void append_lines(const DbusMenuNode& node, const std::string& indent, std::vector<std::string>& lines)
{
    // The root itself gives no line. Marks are added in a fixed order, so a hidden, disabled
    // submenu reads "label|hidden|disabled|submenu", and the children of hidden items are still
    // listed.
    for (const auto& child : node.children) {
        std::string line = indent + (child.type == "separator" ? "---" : child.label);
        if (!child.visible)
            line += "|hidden";
        if (!child.enabled)
            line += "|disabled";
        if (child.children_display == "submenu")
            line += "|submenu";
        lines.push_back(line);
        append_lines(child, indent + "  ", lines);
    }
}

} // namespace

std::optional<DbusMenuNode> get_menu_layout(GDBusConnection* connection, const std::string& service,
                                            const std::string& menu_path, std::string& error)
{
    // Asks from the root, id 0, with depth -1 for all levels and an empty name list for all
    // properties.
    GVariant* reply = call_dbus(connection, service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                "(u(ia{sv}av))", error);
    if (!reply)
        return std::nullopt;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    // The node copies everything it needs, so the reply can be released right after.
    DbusMenuNode layout = read_node(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return layout;
}

std::vector<std::string> menu_lines(const DbusMenuNode& root)
{
    std::vector<std::string> lines;
    append_lines(root, "", lines);
    return lines;
}

// Searches depth first and returns the first match, so of two equal labels the earlier one wins.
// The pointer leads into root, which must outlive it.
const DbusMenuNode* find_menu_item(const DbusMenuNode& root, const std::string& label)
{
    for (const auto& child : root.children) {
        // Separators are ruled out because they usually have no label and would match a search for
        // an empty one.
        if (child.type != "separator" && child.label == label)
            return &child;
        if (const DbusMenuNode* found = find_menu_item(child, label))
            return found;
    }
    return nullptr;
}

bool click_menu_item(GDBusConnection* connection, const std::string& service, const std::string& menu_path, int id,
                     std::string& error)
{
    // The event carries a dummy value and a zero timestamp. Its reply has no content but is still
    // a non-null variant, so null clearly means failure.
    GVariant* reply = call_dbus(connection, service, menu_path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, error);
    if (!reply)
        return false;
    g_variant_unref(reply);
    // True says that the service answered the event, not that the item's action has finished.
    return true;
}

} // namespace tide::testing
