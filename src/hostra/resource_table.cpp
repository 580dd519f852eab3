/*
 * Numbers the page's open resources and reads such numbers back from a command's arguments,
 * turning unusable ones into errors.
 */
#include "hostra/resource_table.h"

#include <limits>

namespace hostra {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource)
{
    ResourceId id = m_next_id++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

Result<void> ResourceTable::close(ResourceId id)
{
    if (m_resources.erase(id) == 0)
        return make_error(fmt::format("resource id {} is invalid", id));
    return {};
}

Result<ResourceId> resource_id_argument(const Json& args, std::string_view key)
{
    if (!args.is_object() || !args.contains(key))
        return make_error(fmt::format("missing {}", key));
    const Json& value = args[std::string(key)];
    // The sign is tested first, since -1 read as unsigned would be huge. The upper bound keeps
    // 4294967296 from narrowing to 0.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0
        || value.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max())
        return make_error(fmt::format("{} must be a resource id", key));
    return value.get<ResourceId>();
}

} // namespace hostra
