/*
 * Picks the login links out of command lines and deep-link events and sends them to the page. A
 * second launch and a deep-link event both end in emit_auth_deep_links, which filters, logs a
 * masked copy and emits the links themselves.
 */
#include "lib/login_links.h"

#include "hostra/log.h"
#include "hostra/services/absolute_url.h"
#include "lib/login_links_log_text.h"

#include <algorithm>

namespace tide {

std::vector<std::string> retain_auth_callback_urls(std::vector<std::string> texts)
{
    std::erase_if(texts, [](const std::string& text) { return !text.starts_with(k_auth_callback_prefix); });
    return texts;
}

void emit_auth_deep_links(hostra::AppHandle& app, std::vector<std::string> texts)
{
    auto urls = retain_auth_callback_urls(std::move(texts));
    // An ordinary second launch without a link stops here, so the page gets no event with an empty
    // list.
    if (urls.empty())
        return;
    hostra::log_out("[Hostra] Emitting auth deep link URLs: " + masked_debug_list(urls));
    // A link that comes while the page is still loading (the start-up forwarders, a
    // second launch during start-up) waits for the page's listener instead of being lost.
    app.events().emit_held("deep-link-received", hostra::Json {{"urls", urls}});
}

void on_second_instance(hostra::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)
{
    hostra::log_out("[Hostra] Single instance callback - args: " + masked_debug_list(args));
    emit_auth_deep_links(app, args);
    app.events().emit("single-instance", hostra::Json {{"args", args}, {"cwd", cwd}});
}

void on_deep_link_event(hostra::AppHandle& app, const hostra::Json& payload)
{
    if (!payload.is_array())
        return;
    std::vector<std::string> urls;
    for (const auto& element : payload) {
        // One element that is no string or no absolute URL drops the whole payload, including the
        // good links before it, because nothing is emitted until the loop is done.
        if (!element.is_string())
            return;
        auto url = hostra::parse_absolute_url(element.get_ref<const std::string&>());
        if (!url)
            return;
        urls.push_back(std::move(url).value().text);
    }
    emit_auth_deep_links(app, std::move(urls));
}

} // namespace tide
