#pragma once

#include <string>
#include <string_view>

namespace hostra {

// The page reaches native code through two small scripts that the framework puts into
// the top document of its window before any script of the page runs:
//
// - In a script world of the framework's own (kBridgeWorld), where alone the message
//   handler "hostra" exists, the relay: it takes calls that the top document itself
//   posts to its own window, from the page's own origin, hands them to native code
//   with that origin, and posts the answers back. A frame of any kind, or a document
//   of another origin, can post to the window but is told apart by the message's
//   source and origin, which the browser sets; the page's own script cannot reach the
//   handler or change what the relay sees.
// - In the page's world, window.__HOSTRA_IPC__: invoke(message) posts a call and
//   resolves with the answer's text; deliver(id, message) is set by the page and
//   called by native code for callbacks (events, channels).
inline constexpr std::string_view kBridgeWorld = "hostra-bridge";
inline constexpr std::string_view kBridgeHandler = "hostra";

std::string bridge_relay_script(std::string_view page_origin);
std::string page_ipc_script();

} // namespace hostra
