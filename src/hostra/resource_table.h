#pragma once

#include "hostra/json.h"
#include "hostra/result.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace hostra {

// Something the page keeps open between calls and names by number: an open store, a
// prepared request, a response's body.
class Resource {
public:
    virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

// The page's open resources. Main thread only. Numbers are never reused while the
// program runs, so a stale number never reaches someone else's resource.
class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);

    template <typename T>
    Result<std::shared_ptr<T>> get(ResourceId id) const
    {
        auto it = m_resources.find(id);
        auto resource = it == m_resources.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
        if (!resource)
            return make_error(fmt::format("resource id {} is invalid", id));
        return resource;
    }

    // Drops the table's hold on the resource.
    Result<void> close(ResourceId id);
    // Every resource goes, as when the page that opened them is loaded anew.
    void clear() { m_resources.clear(); }

private:
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    ResourceId m_next_id = 1;
};

// The resource number a command takes under `key` (a non-negative integer).
Result<ResourceId> resource_id_argument(const Json& args, std::string_view key = "rid");

} // namespace hostra
