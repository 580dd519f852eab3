#pragma once

#include "hostra/kv_store.h"
#include "hostra/plugin.h"

#include <map>
#include <string>

namespace hostra {

// "plugin:store|…": the key-value store for the page. "load" opens a store file of the
// application data folder by its plain name and answers a resource id; the other
// commands take that id ("rid"): get, set, has, delete, clear, reset, keys, values,
// entries, length, reload, save, and get_store, which finds a store this page loaded.
// Changes stay in memory until "save". Stores come from the program's one registry, so
// the page and native code see the same contents of a file.
class StorePlugin final : public Plugin {
public:
    explicit StorePlugin(KvStoreRegistry& registry) : m_registry(registry) { }
    std::string_view name() const override { return "store"; }
    void on_page_reset() override { m_loaded.clear(); }
    Result<Json> invoke(const PluginCall& call) override;

private:
    Result<Json> load(const PluginCall& call);
    Result<Json> get_store(const PluginCall& call);

    KvStoreRegistry& m_registry;
    // The resource id this page got for each file it loaded.
    std::map<std::string, ResourceId> m_loaded;
};

} // namespace hostra
