#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/page_callbacks.h"
#include "hostra/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace hostra {

// Whether an address lies inside the scopes granted for a call.
using UrlScope = std::function<bool(std::string_view url)>;

// Answers one call from the page: called exactly once, on the main thread, either
// before the call's routing returns or later.
using Answer = std::function<void(Result<Json>)>;

// One call of a plugin command from the page, after the permission check passed.
struct PluginCall {
    std::string_view command; // without the "plugin:<name>|" prefix
    const Json& args;
    AppHandle& app;
    Window& window; // the calling window
    PageCallbacks& page;
    const UrlScope& url_scope;
};

// A platform facility offered to the application and, through "plugin:<name>|…"
// commands, to the page. Plugins are initialised once, in registration order, on the
// main thread before the event loop runs.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // `config` is the plugin's entry of the application's plugin configuration, or null.
    virtual Result<void> initialize(AppHandle&, const Json& config) { return {}; }
    // Script that runs before the page's own in each top document of the window, in the
    // bridge's script world (it sees the document and can post to the handler "hostra",
    // but none of the page's own variables); may be empty.
    virtual std::string page_script() const { return {}; }
    // The page was loaded anew (its web process restarted): whatever it registered with
    // the plugin refers to callbacks that no longer exist.
    virtual void on_page_reset() { }
    // The command's JSON result or its error. A command the plugin does not offer fails
    // with "Command {} not found".
    virtual Result<Json> invoke(const PluginCall& call) = 0;
    // For commands that wait (on the network, say) without holding the main thread: the
    // plugin answers when it is done. The call's references live only until this
    // returns. By default the command is answered at once with invoke()'s outcome.
    virtual void invoke_async(const PluginCall& call, Answer answer) { answer(invoke(call)); }
};

} // namespace hostra
