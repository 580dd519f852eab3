#include "hostra/gtk/page_host.h"

#include "hostra/bridge_scripts.h"
#include "hostra/log.h"
#include "hostra/page_console.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <utility>

namespace hostra::gtk {

namespace {

constexpr const char* scheme = "hostra";

std::string envelope_ok(const Json& value) { return to_compact_text(Json {{"ok", true}, {"value", value}}); }
std::string envelope_error(const std::string& error) { return to_compact_text(Json {{"ok", false}, {"error", error}}); }

// The page's promise of one call. It settles once: with the first answer sent, or,
// should the command drop its answer, with an error once nothing refers to it.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~PendingReply()
    {
        send(envelope_error("the command ended without an answer"));
        g_object_unref(m_context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const std::string& text)
    {
        if (!m_reply)
            return;
        JSCValue* value = jsc_value_new_string(m_context, text.c_str());
        webkit_script_message_reply_return_value(m_reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(std::exchange(m_reply, nullptr));
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

// The property's string whole, NUL characters included; nullopt when it is no string.
std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (property && jsc_value_is_string(property)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(property);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text.emplace(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    if (property)
        g_object_unref(property);
    return text;
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source, const char* world)
{
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

bool property_is_undefined(JSCValue* object, const char* name)
{
    JSCValue* property = jsc_value_object_get_property(object, name);
    bool undefined = !property || jsc_value_is_undefined(property);
    if (property)
        g_object_unref(property);
    return undefined;
}

// The call's arguments: the JSON text the page sends, an empty object when it sent
// none, and anything else as raw bytes (a JSON binary value), which every own command
// that reads a key refuses. No command takes raw bytes, so their content is not kept.
Result<Json> posted_arguments(JSCValue* message, std::string_view command)
{
    if (property_is_undefined(message, "args"))
        return Json::object();
    auto text = string_property(message, "args");
    if (!text)
        return Json::binary({});
    Json args = Json::parse(*text, nullptr, false);
    if (args.is_discarded())
        return make_error(fmt::format("invalid arguments for command {}", command));
    return args;
}

} // namespace

std::string PageHost::page_uri(std::string_view path)
{
    std::string uri(local_origin);
    if (path.empty() || path.front() != '/')
        uri += '/';
    uri += path;
    return uri;
}

PageHost::PageHost(const AssetTable& assets, std::string content_security_policy,
                   const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir,
                   const std::vector<std::string>& plugin_scripts, Handlers handlers)
    : m_assets(assets)
    , m_content_security_policy(std::move(content_security_policy))
    , m_handlers(std::move(handlers))
{
    // A persistent data manager rooted in the application's own folder keeps the page's
    // local storage across runs.
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    m_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
    g_object_unref(data_manager);

    webkit_web_context_register_uri_scheme(m_context, scheme, &PageHost::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // The page's fetch() and WebSocket to the backend carry its origin; the scheme must
    // take part in CORS for those requests to be answered. It is deliberately not
    // "local": that would open file:// to it.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    // The handler exists in the bridge's own script world only: no script of the page,
    // nor of any frame, can post to it directly.
    m_content_manager = webkit_user_content_manager_new();
    const std::string world(kBridgeWorld);
    const std::string handler(kBridgeHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager, handler.c_str(),
                                                                           world.c_str());
    g_signal_connect(m_content_manager, fmt::format("script-message-with-reply-received::{}", handler).c_str(),
                     G_CALLBACK(&PageHost::on_message), this);
    add_top_frame_script(m_content_manager, bridge_relay_script(local_origin), world.c_str());
    for (const auto& source : plugin_scripts)
        add_top_frame_script(m_content_manager, source, world.c_str());
    // The page's console lines go to standard output beside the program's own, so a
    // user who starts the program from a terminal sees both. The console is the page's
    // own, so this handler lives in the page's world; it carries text to print only.
    webkit_user_content_manager_register_script_message_handler(m_content_manager, page_console_handler);
    g_signal_connect(m_content_manager, fmt::format("script-message-received::{}", page_console_handler).c_str(),
                     G_CALLBACK(&PageHost::on_console_message), this);
    add_top_frame_script(m_content_manager, page_console_script(), nullptr);
    add_top_frame_script(m_content_manager, page_ipc_script(), nullptr);
}

PageHost::~PageHost()
{
    if (m_content_manager)
        g_object_unref(m_content_manager);
    if (m_context)
        g_object_unref(m_context);
}

WebKitWebView* PageHost::create_view(std::string label)
{
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                              m_content_manager, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&PageHost::on_decide_policy), nullptr);
    // The page is an application, not a document: no Back, Forward or Reload menu.
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) { return TRUE; }),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&PageHost::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageHost::on_web_process_terminated), nullptr);
    m_view = view;
    m_label = std::move(label);
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_view));
    return view;
}

void PageHost::load(WebKitWebView* view, std::string_view path) { webkit_web_view_load_uri(view, page_uri(path).c_str()); }

void PageHost::serve(WebKitURISchemeRequest* request, gpointer self_pointer)
{
    auto* self = static_cast<PageHost*>(self_pointer);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_local_document(uri)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto asset = self->m_assets.serve(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", asset.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* bytes = new std::vector<unsigned char>(std::move(asset->bytes));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes->data(), gssize(bytes->size()), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "asset-bytes", bytes,
                           [](gpointer data) { delete static_cast<std::vector<unsigned char>*>(data); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (!self->m_content_security_policy.empty()) {
        // A header, so the page shell's bytes stay exactly as the build made them.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", self->m_content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void PageHost::handle(WebKitWebView* view, JSCValue* message, const Answer& answer)
{
    if (!jsc_value_is_object(message))
        return answer(make_error("invalid call"));
    // The name exactly as sent, byte for byte: a NUL inside must not cut it short.
    std::string command = string_property(message, "cmd").value_or("");
    auto args = posted_arguments(message, command);
    if (!args)
        return answer(std::move(args).take_error());

    // The relay names the calling document's origin, as the browser gave it.
    const char* document = view ? webkit_web_view_get_uri(view) : nullptr;
    CallOrigin origin {document ? document : "", m_label, string_property(message, "origin").value_or("")};
    m_handlers.on_call(command, *args, origin, answer);
}

gboolean PageHost::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self_pointer)
{
    auto* self = static_cast<PageHost*>(self_pointer);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    Answer answer = [pending](Result<Json> outcome) {
        pending->send(outcome ? envelope_ok(*outcome) : envelope_error(outcome.error()));
    };
    try {
        self->handle(self->m_view, message, answer);
    } catch (const std::exception& error) {
        // The one place a command's unexpected failure becomes the page's error value.
        log_err(fmt::format("[Hostra] command failed unexpectedly: {}", error.what()));
        pending->send(envelope_error(error.what()));
    }
    return TRUE;
}

void PageHost::on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_pointer)
{
    auto* self = static_cast<PageHost*>(self_pointer);
    const char* document = self->m_view ? webkit_web_view_get_uri(self->m_view) : nullptr;
    if (!document || !is_local_document(document))
        return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    log_out(console_line(text));
    g_free(text);
}

gboolean PageHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The bridge trusts only our page; a document from anywhere else, in the window or
    // in a frame, must never get there. That includes about:blank: a window that went
    // there would show nothing and answer nothing until the program restarts.
    if (uri && is_local_document(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

void PageHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* host = static_cast<PageHost*>(self);
    if (event == WEBKIT_LOAD_COMMITTED && host->m_handlers.on_page_loaded)
        host->m_handlers.on_page_loaded();
}

void PageHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    // Without its page the program would still show its tray but answer no hotkey.
    log_err(fmt::format("[Hostra] The page's web process ended ({}); loading the page again",
                        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed"));
    webkit_web_view_reload(view);
}

void PageHost::deliver(std::uint32_t callback_id, const std::string& message_json)
{
    if (!m_view)
        return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_uint32(callback_id));
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message_json.c_str()));
    // WebKitGTK (2.50) copies the arguments but never sinks the floating reference it is
    // handed, so a floating value would stay alive for good: every delivered message
    // (an audio packet is about 7 KB of JSON, fifteen times a second) would be kept.
    // Holding our own full reference and dropping it once the call has copied the
    // values is right whether or not a later WebKit sinks it.
    GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
    // Values travel as arguments, never spliced into script text.
    webkit_web_view_call_async_javascript_function(
        m_view, "if (window.__HOSTRA_IPC__) window.__HOSTRA_IPC__.deliver(id, message);", -1, values, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(values);
}

} // namespace hostra::gtk
