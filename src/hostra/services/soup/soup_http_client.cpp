/*
 * Sends requests through one shared libsoup session and reports each outcome through the caller's
 * callback. send() builds the message, packs it with the cancel handle and the callback into a
 * heap record, and starts the transfer; on_read later takes that record back, turns the answer or
 * error into a result, and calls the callback. An address that libsoup rejects skips the transfer
 * and is reported from an idle callback instead.
 */
#include "hostra/services/soup/soup_http_client.h"

#include <fmt/format.h>

namespace hostra::soup {

namespace {

// Reads and writes stall no longer than this before the request fails.
constexpr guint io_timeout_seconds = 60;

class SoupPending final : public PendingHttpRequest {
public:
    SoupPending() : m_cancellable(g_cancellable_new()) { }
    ~SoupPending() override { g_object_unref(m_cancellable); }
    void cancel() override { g_cancellable_cancel(m_cancellable); }
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
};

struct InFlight {
    SoupMessage* message;
    // Shared with the caller, so the cancellable outlives the transfer even when the caller drops
    // the handle at once.
    std::shared_ptr<SoupPending> pending;
    HttpClient::Done done;
};

HttpResponse response_of(SoupMessage* message, GBytes* body)
{
    HttpResponse response;
    response.status = int(soup_message_get_status(message));
    const char* reason = soup_message_get_reason_phrase(message);
    response.status_text = reason ? reason : "";
    char* url = g_uri_to_string(soup_message_get_uri(message));
    response.url = url;
    g_free(url);
    // Runs once for each header as received, so repeated names such as Set-Cookie stay separate
    // entries.
    soup_message_headers_foreach(
        soup_message_get_response_headers(message),
        [](const char* name, const char* value, gpointer headers) {
            static_cast<HttpHeaders*>(headers)->emplace_back(name, value);
        },
        &response.headers);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body, &size));
    // An empty body may come with a null data pointer; its size is then 0 and the range is empty.
    response.body.assign(data, data + size);
    // A relative target is resolved against the address that answered: "../b" seen at path "/x/y"
    // becomes path "/b". If it cannot be resolved, location stays empty.
    if (const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location")) {
        if (char* absolute = g_uri_resolve_relative(response.url.c_str(), location, G_URI_FLAGS_NONE, nullptr)) {
            response.location = absolute;
            g_free(absolute);
        }
    }
    return response;
}

void on_read(GObject* session, GAsyncResult* result, gpointer data)
{
    // Takes back the record that send() released to libsoup, so it is freed on every way out of
    // this function.
    std::unique_ptr<InFlight> in_flight(static_cast<InFlight*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, &error);
    Result<HttpResponse> outcome = make_error("no answer");
    if (body) {
        outcome = response_of(in_flight->message, body);
        g_bytes_unref(body);
    } else {
        // A cancelled request arrives here too, since the finish call then reports an error and
        // returns no body.
        outcome = make_error(error ? error->message : "the request failed");
        g_clear_error(&error);
    }
    g_object_unref(in_flight->message);
    // The callback runs last, while the record still owns it, so the function object stays alive
    // until it returns.
    in_flight->done(std::move(outcome));
}

} // namespace

SoupHttpClient::SoupHttpClient()
    : m_session(soup_session_new_with_options("timeout", io_timeout_seconds, nullptr))
{
}

SoupHttpClient::~SoupHttpClient() { g_object_unref(m_session); }

std::shared_ptr<PendingHttpRequest> SoupHttpClient::send(HttpRequest request, Done done)
{
    auto pending = std::make_shared<SoupPending>();
    SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
    if (!message) {
        // Answered from the main loop like every other outcome, never from inside send().
        g_idle_add_full(G_PRIORITY_DEFAULT,
                        [](gpointer data) {
                            (*static_cast<Done*>(data))(make_error("the address cannot be requested"));
                            return G_SOURCE_REMOVE;
                        },
                        new Done(std::move(done)), [](gpointer data) { delete static_cast<Done*>(data); });
        return pending;
    }
    // The caller decides about every redirect: its target must pass the same checks.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!request.body.empty()) {
        // g_bytes_new copies the data, which is needed because `request` is gone before the
        // transfer ends.
        GBytes* body = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message, nullptr, body);
        g_bytes_unref(body);
    }
    // The record takes over the reference from soup_message_new, and on_read gives it up.
    auto* in_flight = new InFlight {message, pending, std::move(done)};
    soup_session_send_and_read_async(m_session, message, G_PRIORITY_DEFAULT, pending->cancellable(), on_read,
                                     in_flight);
    return pending;
}

} // namespace hostra::soup
