/*
 * Carries the page's HTTP requests in steps that share state through the resource table. fetch
 * checks the arguments and stores a PreparedRequest without sending anything; fetch_send, through
 * invoke_async, starts an Exchange that follows redirects and answers when the last response is
 * in. The response's bytes then wait as a ResponseBody under a number of their own until they are
 * read or dropped. fetch_cancel reaches a running Exchange through the PreparedRequest they both
 * use.
 */
#include "hostra/plugins/http_plugin.h"

#include "hostra/bridge_router.h"
#include "hostra/resource_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace hostra {

namespace {

constexpr int default_redirections = 20;

struct PreparedRequest final : Resource {
    HttpRequest request;
    int redirections_left = default_redirections;
    // Set by the first fetch_send and not reset, so a prepared request goes out once even if that
    // attempt fails.
    bool sent = false;
    bool cancelled = false;
    // Set while a request is under way and null before and after, which tells fetch_cancel whether
    // there is something to stop.
    std::shared_ptr<PendingHttpRequest> pending;
};

struct ResponseBody final : Resource {
    std::vector<std::uint8_t> bytes;
};

Error refused(std::string_view url) { return make_error(fmt::format("url not allowed on the configured scope: {}", url)); }

// RFC 9110 token characters: what a method or a header name may consist of.
bool is_token(std::string_view text)
{
    // The empty text needs its own test, since all_of accepts it. The character is taken as
    // unsigned because isalnum is undefined for negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c);
    });
}

// A value that cannot start a header or a request of its own.
bool is_header_value(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Absent or null headers give an empty list, and one bad pair fails the whole fetch. Order and
// repeated names are kept.
Result<HttpHeaders> headers_of(const Json& config)
{
    HttpHeaders headers;
    if (!config.contains("headers") || config["headers"].is_null())
        return headers;
    if (!config["headers"].is_array())
        return make_error("headers must be a list of [name, value] pairs");
    for (const auto& pair : config["headers"]) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return make_error("headers must be a list of [name, value] pairs");
        auto name = pair[0].get<std::string>();
        auto value = pair[1].get<std::string>();
        if (!is_token(name) || !is_header_value(value))
            return make_error(fmt::format("invalid header {}", name));
        headers.emplace_back(std::move(name), std::move(value));
    }
    return headers;
}

// Text becomes its UTF-8 bytes and a list is taken number by number, so "Hi" and [72, 105] give
// the same body. Absent or null data gives an empty one.
Result<std::vector<std::uint8_t>> body_of(const Json& config)
{
    if (!config.contains("data") || config["data"].is_null())
        return std::vector<std::uint8_t>();
    const Json& data = config["data"];
    if (data.is_string()) {
        const auto& text = data.get_ref<const std::string&>();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::vector<std::uint8_t> bytes;
    if (data.is_array()) {
        for (const auto& value : data) {
            // The range is tested before narrowing to a byte; 256 would otherwise wrap to 0.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255)
                return make_error("data must be text or a list of byte values");
            bytes.push_back(value.get<std::uint8_t>());
        }
        return bytes;
    }
    return make_error("data must be text or a list of byte values");
}

Result<Json> fetch(const PluginCall& call)
{
    if (!call.args.is_object() || !call.args.contains("clientConfig") || !call.args["clientConfig"].is_object())
        return make_error("missing clientConfig");
    const Json& config = call.args["clientConfig"];
    if (!config.contains("url") || !config["url"].is_string())
        return make_error("missing url");
    auto prepared = std::make_shared<PreparedRequest>();
    prepared->request.url = config["url"].get<std::string>();
    // The address is checked before anything is stored, so a refused one gets no resource id.
    if (!call.url_scope(prepared->request.url))
        return refused(prepared->request.url);
    prepared->request.method = config.contains("method") && config["method"].is_string()
        ? config["method"].get<std::string>()
        : "GET";
    if (!is_token(prepared->request.method))
        return make_error(fmt::format("invalid method {}", prepared->request.method));
    prepared->request.headers = HOSTRA_TRY(headers_of(config));
    prepared->request.body = HOSTRA_TRY(body_of(config));
    if (config.contains("maxRedirections") && !config["maxRedirections"].is_null()) {
        const Json& limit = config["maxRedirections"];
        if (!limit.is_number_integer() || limit.get<std::int64_t>() < 0)
            return make_error("maxRedirections must be a number of redirects");
        // The limit is capped at 100 while still 64 bits wide, so 250 becomes 100 and a huge
        // number cannot wrap in the int. With 0 the first redirect is itself the answer.
        prepared->redirections_left = int(std::min<std::int64_t>(limit.get<std::int64_t>(), 100));
    }
    return Json(call.app.resources().add(prepared));
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One fetch_send, from the first request through its redirects to the answer.
struct Exchange : std::enable_shared_from_this<Exchange> {
    // Weak, so an exchange does not keep the client alive; send answers with an error once the
    // client is gone.
    std::weak_ptr<HttpClient> client;
    std::shared_ptr<PreparedRequest> prepared;
    UrlScope scope;
    // Not owned: the application must outlive the exchange, which uses its resource table when the
    // response arrives.
    AppHandle* app;
    Answer answer;

    void send()
    {
        auto target = client.lock();
        if (!target)
            return answer(make_error("the HTTP client is gone"));
        // The callback's shared pointer keeps the exchange alive after invoke_async has returned
        // and let go of its own.
        prepared->pending = target->send(prepared->request, [self = shared_from_this()](Result<HttpResponse> outcome) {
            self->on_response(std::move(outcome));
        });
    }

    void on_response(Result<HttpResponse> outcome)
    {
        prepared->pending.reset();
        // Cancellation is tested before the outcome, so the page gets the same message however the
        // request ended, and no redirect is followed after it.
        if (prepared->cancelled)
            return answer(make_error("Request cancelled"));
        if (!outcome)
            return answer(std::move(outcome).take_error());
        HttpResponse& response = *outcome;
        // A redirect without a location, or with no redirects left, is handed to the page as an
        // ordinary response. With a limit of 1, the first 302 is followed and a second one is
        // answered with status 302.
        if (is_redirect(response.status) && response.location && prepared->redirections_left > 0) {
            // A redirect may lead only where the page itself may go.
            if (!scope(*response.location))
                return answer(refused(*response.location));
            --prepared->redirections_left;
            HttpRequest& request = prepared->request;
            // As browsers do: after 303, and after 301 or 302 of a POST, the next request
            // is a GET without the body.
            if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
                // HEAD stays HEAD, while a PUT answered by 303 becomes GET. A POST answered by 307
                // or 308 skips this block and is repeated with its body.
                if (request.method != "HEAD")
                    request.method = "GET";
                request.body.clear();
            }
            request.url = *response.location;
            return send();
        }
        // The answer carries only the body's number; the bytes stay in the table until
        // fetch_read_body or fetch_cancel_body.
        auto body = std::make_shared<ResponseBody>();
        body->bytes = std::move(response.body);
        Json headers = Json::array();
        for (auto& [name, value] : response.headers)
            headers.push_back(Json::array({std::move(name), std::move(value)}));
        answer(Json {{"status", response.status},
                     {"statusText", response.status_text},
                     {"url", response.url},
                     {"headers", std::move(headers)},
                     {"rid", app->resources().add(body)}});
    }
};

} // namespace

// The client is held as a shared pointer so that exchanges can watch it weakly.
HttpClient& HttpPlugin::client()
{
    if (!m_client)
        m_client = m_make_client();
    return *m_client;
}

Result<Json> HttpPlugin::invoke(const PluginCall& call)
{
    if (call.command == "fetch")
        return fetch(call);
    if (call.command == "fetch_cancel") {
        auto prepared = HOSTRA_TRY(call.app.resources().get<PreparedRequest>(HOSTRA_TRY(resource_id_argument(call.args))));
        // The flag alone stops a request not yet sent, since invoke_async tests it; one under way
        // is also cancelled at the client, and on_response then reports it.
        prepared->cancelled = true;
        if (prepared->pending)
            prepared->pending->cancel();
        return Json(nullptr);
    }
    if (call.command == "fetch_read_body") {
        auto id = HOSTRA_TRY(resource_id_argument(call.args));
        // This pointer keeps the bytes alive after the table has dropped its own.
        auto body = HOSTRA_TRY(call.app.resources().get<ResponseBody>(id));
        // The body is read once, whole; its resource goes with it.
        (void)call.app.resources().close(id);
        return Json(std::move(body->bytes));
    }
    if (call.command == "fetch_cancel_body") {
        auto id = HOSTRA_TRY(resource_id_argument(call.args));
        // The typed lookup makes sure the number names a response body, so this command cannot
        // close a store or a prepared request.
        HOSTRA_TRY(call.app.resources().get<ResponseBody>(id));
        (void)call.app.resources().close(id);
        return Json(nullptr);
    }
    return command_not_found(fmt::format("plugin:http|{}", call.command));
}

// Commands other than fetch_send are answered at once through invoke.
void HttpPlugin::invoke_async(const PluginCall& call, Answer answer)
{
    if (call.command != "fetch_send")
        return answer(invoke(call));
    auto id = resource_id_argument(call.args);
    if (!id)
        return answer(std::move(id).take_error());
    auto prepared = call.app.resources().get<PreparedRequest>(*id);
    if (!prepared)
        return answer(std::move(prepared).take_error());
    if ((*prepared)->cancelled)
        return answer(make_error("Request cancelled"));
    if ((*prepared)->sent)
        return answer(make_error(fmt::format("request {} was already sent", *id)));
    (*prepared)->sent = true;
    // The client must exist before the exchange takes its weak pointer, or send would find nothing
    // to lock.
    client();
    auto exchange = std::make_shared<Exchange>();
    exchange->client = m_client;
    exchange->prepared = *prepared;
    // The scope goes along so that redirects meet the same rule as the first address.
    exchange->scope = call.url_scope;
    exchange->app = &call.app;
    exchange->answer = std::move(answer);
    exchange->send();
}

} // namespace hostra
