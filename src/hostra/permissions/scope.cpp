/*
 * Checks an address against the deny and allow entries of several scopes. The deny entries of all
 * scopes are tried before any allow entry, so a denial in one scope beats a permission in another.
 * No match, or no scopes at all, means refusal.
 */
#include "hostra/permissions/scope.h"

#include "hostra/permissions/url.h"
#include "hostra/permissions/url_pattern.h"

#include <optional>

namespace hostra {

namespace {

// Nothing is returned for an entry that is not an object, lacks a text "url" or holds a pattern
// that does not parse.
std::optional<UrlPattern> pattern_of(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string())
        return std::nullopt;
    auto pattern = UrlPattern::parse(url->get_ref<const std::string&>());
    if (!pattern)
        return std::nullopt;
    return std::move(pattern).value();
}

} // namespace

bool scope_allows_url(std::span<const ScopeRecord> scopes, std::string_view url)
{
    const auto parsed = parse_url(url);
    if (!parsed)
        return false;
    for (const auto& scope : scopes) {
        for (const auto& entry : scope.deny) {
            const auto pattern = pattern_of(entry);
            // An unreadable deny entry refuses every address, since what it meant to block is
            // unknown.
            if (!pattern || pattern->matches(*parsed))
                return false;
        }
    }
    for (const auto& scope : scopes) {
        for (const auto& entry : scope.allow) {
            const auto pattern = pattern_of(entry);
            // An unreadable allow entry is skipped and grants nothing.
            if (pattern && pattern->matches(*parsed))
                return true;
        }
    }
    return false;
}

} // namespace hostra
