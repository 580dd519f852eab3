#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace tide {

// The link the browser ends the login at; the page reads the tokens from its query.
inline constexpr std::string_view k_auth_callback_prefix = "quillmarch://auth/callback";

// The texts whose first bytes are exactly k_auth_callback_prefix, in their order.
// Nothing is trimmed, decoded or case-folded.
std::vector<std::string> retain_auth_callback_urls(std::vector<std::string> texts);

// Logs the login links among `texts` (tokens masked) and sends them, unmasked, to the
// page as "deep-link-received" {"urls":[...]}. Without login links it does nothing.
// Any thread.
void emit_auth_deep_links(hostra::AppHandle& app, std::vector<std::string> texts);

// A second launch of the program handed over its arguments (program path first) and
// working directory. Main thread.
void on_second_instance(hostra::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// The deep-link handler's "deep-link://new-url" with its JSON array of URLs. A payload
// that is not an array of absolute URLs is ignored.
void on_deep_link_event(hostra::AppHandle& app, const hostra::Json& payload);

} // namespace tide
