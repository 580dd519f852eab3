/*
 * Runs the page's key-value commands on stores kept open behind resource ids. load takes a store
 * from the registry, wraps it in an OpenStore and remembers its id by path; the commands on a
 * store find it again through that id. A remembered id can outlast its resource, so load and
 * get_store both ask the resource table before answering with it.
 */
#include "hostra/plugins/store_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <algorithm>

namespace hostra {

namespace {

// Shares ownership of the store, so closing the resource gives up only this hold on it.
struct OpenStore final : Resource {
    OpenStore(std::shared_ptr<KvStore> store, std::string path) : store(std::move(store)), path(std::move(path)) { }
    std::shared_ptr<KvStore> store;
    std::string path;
};

Result<std::string> string_argument(const Json& args, const char* key)
{
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return make_error(fmt::format("missing {}", key));
    return args[key].get<std::string>();
}

// A null value is accepted; only an absent one is an error.
Result<Json> value_argument(const Json& args)
{
    if (!args.is_object() || !args.contains("value"))
        return make_error("missing value");
    return args["value"];
}

} // namespace

// Loading a path again answers the same id while its resource is open. After a close, the store is
// opened anew and the new id replaces the stale one.
Result<Json> StorePlugin::load(const PluginCall& call)
{
    auto path = HOSTRA_TRY(string_argument(call.args, "path"));
    if (auto loaded = m_loaded.find(path); loaded != m_loaded.end()) {
        if (call.app.resources().get<OpenStore>(loaded->second))
            return Json(loaded->second);
    }
    auto store = HOSTRA_TRY(m_registry.open(call.app, path));
    ResourceId id = call.app.resources().add(std::make_shared<OpenStore>(std::move(store), path));
    m_loaded[path] = id;
    return Json(id);
}

Result<Json> StorePlugin::get_store(const PluginCall& call)
{
    auto path = HOSTRA_TRY(string_argument(call.args, "path"));
    auto loaded = m_loaded.find(path);
    // A store the page has closed since is no longer its own.
    if (loaded == m_loaded.end() || !call.app.resources().get<OpenStore>(loaded->second))
        return Json(nullptr);
    return Json(loaded->second);
}

Result<Json> StorePlugin::invoke(const PluginCall& call)
{
    const std::string_view command = call.command;
    if (command == "load")
        return load(call);
    if (command == "get_store")
        return get_store(call);

    // Checked before the id, so an unknown command is reported as such and not as a missing rid. A
    // name added here also needs a branch below, or it is answered like entries.
    static constexpr std::string_view commands_on_a_store[] = {"get",  "set",     "has",    "delete",
                                                               "clear", "reset",  "keys",   "values",
                                                               "entries", "length", "reload", "save"};
    if (std::find(std::begin(commands_on_a_store), std::end(commands_on_a_store), command)
        == std::end(commands_on_a_store))
        return command_not_found(fmt::format("plugin:store|{}", command));

    auto id = HOSTRA_TRY(resource_id_argument(call.args));
    // The reference stays valid after this statement because the table still holds the resource.
    KvStore& store = *HOSTRA_TRY(call.app.resources().get<OpenStore>(id))->store;

    if (command == "get") {
        auto key = HOSTRA_TRY(string_argument(call.args, "key"));
        auto value = store.get(key);
        // The second element tells a stored null, [null, true], from an absent key, [null, false].
        return Json::array({value.value_or(Json(nullptr)), value.has_value()});
    }
    if (command == "set") {
        auto key = HOSTRA_TRY(string_argument(call.args, "key"));
        store.set(key, HOSTRA_TRY(value_argument(call.args)));
        return Json(nullptr);
    }
    if (command == "has")
        return Json(store.get(HOSTRA_TRY(string_argument(call.args, "key"))).has_value());
    if (command == "delete")
        return Json(store.remove(HOSTRA_TRY(string_argument(call.args, "key"))));
    if (command == "clear" || command == "reset") {
        // A store has no defaults here: going back to them empties it.
        store.clear();
        return Json(nullptr);
    }
    if (command == "reload") {
        store.reload();
        return Json(nullptr);
    }
    if (command == "save") {
        HOSTRA_TRY(store.save());
        return Json(nullptr);
    }

    // Only length, keys, values and entries get here. For {"a": 1, "b": 2} they give 2, ["a",
    // "b"], [1, 2] and [["a", 1], ["b", 2]].
    Json contents = store.contents();
    if (command == "length")
        return Json(contents.size());
    Json list = Json::array();
    for (const auto& [key, value] : contents.items()) {
        if (command == "keys")
            list.push_back(key);
        else if (command == "values")
            list.push_back(value);
        else
            list.push_back(Json::array({key, value}));
    }
    return list;
}

} // namespace hostra
