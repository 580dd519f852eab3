#include "hostra/plugins/opener_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

namespace hostra {

std::string OpenerPlugin::page_script() const
{
    // Runs after the page's own handlers (bubbling, at the document), so a click the
    // page handled itself is left alone. It runs in the bridge's script world, so it
    // posts to the handler itself; the document it sees is the top one.
    return R"js(
document.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find((node) => node instanceof Element && node.tagName === 'A');
  if (!link || !link.hasAttribute('href')) return;
  let url;
  try { url = new URL(link.href, window.location.href); } catch { return; }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  event.preventDefault();
  window.webkit.messageHandlers.hostra.postMessage({
    cmd: 'plugin:opener|open_url', args: JSON.stringify({ url: url.href }), origin: window.location.origin });
});
)js";
}

Result<Json> OpenerPlugin::invoke(const PluginCall& call)
{
    if (call.command != "open_url")
        return command_not_found(fmt::format("plugin:opener|{}", call.command));
    if (!call.args.contains("url") || !call.args["url"].is_string())
        return make_error("missing url");
    auto url = call.args["url"].get<std::string>();
    if (!call.url_scope(url))
        return make_error("Not allowed to open this address");
    HOSTRA_TRY(m_opener.open(url));
    return Json(nullptr);
}

} // namespace hostra
