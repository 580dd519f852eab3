#pragma once

#include "hostra/asset_table.h"
#include "hostra/bridge_router.h"
#include "hostra/page_callbacks.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hostra::gtk {

// The web side of the application: a web context that serves the embedded page from
// the "hostra" scheme, keeps its local storage in the data folder, carries the page's
// calls to native code and delivers callbacks back into the page. Main thread only.
class PageHost final : public PageCallbacks {
public:
    using CallHandler =
        std::function<void(std::string_view command, const Json& args, const CallOrigin&, const Answer& answer)>;

    struct Handlers {
        CallHandler on_call;
        // A document of the page was committed: callbacks of an earlier one are void.
        std::function<void()> on_page_loaded;
    };

    // `plugin_scripts` run in the top document before the page's own script, in the
    // bridge's script world (see bridge_scripts.h). Every response of the page's scheme
    // carries `content_security_policy` (none when empty).
    PageHost(const AssetTable& assets, std::string content_security_policy, const std::filesystem::path& data_dir,
             const std::filesystem::path& cache_dir, const std::vector<std::string>& plugin_scripts,
             Handlers handlers);
    ~PageHost() override;
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // A web view of this context, kept on the embedded page: navigation to any other
    // origin is refused, and new windows are never opened.
    WebKitWebView* create_view(std::string label);
    // Starts loading a path of the embedded page.
    void load(WebKitWebView* view, std::string_view path);

    void deliver(std::uint32_t callback_id, const std::string& message_json) override;

    static std::string page_uri(std::string_view path);

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);

    void handle(WebKitWebView* view, JSCValue* message, const Answer& answer);

    const AssetTable& m_assets;
    const std::string m_content_security_policy;
    Handlers m_handlers;
    WebKitWebContext* m_context = nullptr;
    WebKitUserContentManager* m_content_manager = nullptr;
    WebKitWebView* m_view = nullptr;
    std::string m_label;
};

} // namespace hostra::gtk
