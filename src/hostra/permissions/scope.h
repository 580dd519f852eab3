#pragma once

#include "hostra/json.h"

#include <span>
#include <string_view>
#include <vector>

namespace hostra {

// What a plugin may reach. Every value here is an object {"url": "<URL pattern>"};
// a plugin that opens or fetches addresses applies the records it is handed.
struct ScopeRecord {
    std::vector<Json> allow;
    std::vector<Json> deny;

    bool operator==(const ScopeRecord&) const = default;
};

// True when the address matches an allow pattern of some record and no deny pattern
// of any record. An address that does not parse is refused. A deny entry that cannot
// be read refuses everything, so a broken rule never widens what is allowed; an allow
// entry that cannot be read allows nothing.
bool scope_allows_url(std::span<const ScopeRecord> scopes, std::string_view url);

} // namespace hostra
