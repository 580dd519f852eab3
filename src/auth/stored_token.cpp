/*
 * Puts the marker in front of sealed tokens and tells them from plain ones by it, leaving the
 * sealing itself to the protector.
 */
#include "auth/stored_token.h"

namespace tide::auth {

using hostra::Json;

hostra::Result<Json> stored_token_value(std::string_view token, TokenProtector& protector)
{
    auto sealed = HOSTRA_TRY(protector.seal(token));
    return Json(std::string(kSealedTokenMarker) + sealed);
}

bool is_sealed_token_value(const Json& value)
{
    return value.is_string() && value.get_ref<const std::string&>().starts_with(kSealedTokenMarker);
}

std::optional<std::string> token_from_stored_value(const std::optional<Json>& value, TokenProtector& protector)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (!text.starts_with(kSealedTokenMarker))
        return text;
    // The marker is not part of what seal() made, so "tide-sealed:v1:abc" is opened as "abc".
    return protector.open(std::string_view(text).substr(kSealedTokenMarker.size()));
}

} // namespace tide::auth
