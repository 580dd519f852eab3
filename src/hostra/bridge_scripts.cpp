/*
 * Holds both ends of a call protocol over window.postMessage. The page script posts a 'call'
 * message with an id, the relay passes it to the native handler, and the 'reply' message carries
 * the same id back to settle the promise. Both ends listen on the same window, so the 'call' and
 * 'reply' tags keep each from taking the other's messages.
 */
#include "hostra/bridge_scripts.h"

#include "hostra/json.h"

namespace hostra {

std::string bridge_relay_script(std::string_view page_origin)
{
    // Written as JSON so that a quote or backslash in the origin is escaped and stays inside the
    // string literal.
    return "const HOSTRA_PAGE_ORIGIN = " + Json(std::string(page_origin)).dump() + ";\n" + R"js(
(() => {
  const handler = window.webkit.messageHandlers.hostra;
  window.addEventListener('message', (event) => {
    const call = event.data;
    if (!call || typeof call !== 'object' || call.hostra !== 'call') return;
    // Only the top document itself, from the page's own origin: never a frame.
    if (event.source !== window || event.origin !== HOSTRA_PAGE_ORIGIN) return;
    if (typeof call.id !== 'number' || typeof call.cmd !== 'string') return;
    // Arguments that are not JSON text go on as they are: native code answers them
    // with its own error rather than leaving the call unanswered.
    handler.postMessage({ cmd: call.cmd, args: call.args, origin: event.origin }).then((reply) => {
      window.postMessage({ hostra: 'reply', id: call.id, reply: String(reply) }, '/');
    });
  });
})();
)js";
}

std::string page_ipc_script()
{
    // A pending entry is removed on its first reply, so a repeated id is ignored.
    return R"js(
(() => {
  const pending = new Map();
  let nextId = 1;
  window.addEventListener('message', (event) => {
    const answer = event.data;
    if (event.source !== window || !answer || typeof answer !== 'object' || answer.hostra !== 'reply') return;
    const resolve = pending.get(answer.id);
    if (!resolve) return;
    pending.delete(answer.id);
    resolve(answer.reply);
  });
  window.__HOSTRA_IPC__ = {
    invoke({ cmd, args }) {
      return new Promise((resolve) => {
        const id = nextId++;
        pending.set(id, resolve);
        window.postMessage({ hostra: 'call', id, cmd, args }, '/');
      });
    },
    deliver() {},
  };
})();
)js";
}

} // namespace hostra
