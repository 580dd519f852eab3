/*
 * Drives the HTTP plugin through its commands with a scripted client in place of the network, so
 * that each test decides when and how a request is answered. A configuration given to "fetch"
 * yields a rid, "fetch_send" turns that rid into a request at the client, and the test answers by
 * calling the stored `done`. The list of requests is shared by the client, its pending handles and
 * the fixture, which is how a test sees what the plugin sent. Refusals are compared by their exact
 * text.
 */
#include "hostra/plugins/http_plugin.h"
#include "plugins/plugin_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace {

using hostra::HttpRequest;
using hostra::HttpResponse;
using hostra::Json;
using ::testing::ElementsAre;

// Keeps every request it is handed; the test answers them one by one.
class ScriptedClient final : public hostra::HttpClient {
public:
    struct Sent {
        HttpRequest request;
        Done done;
        // Only a mark: cancelling does not answer the request, so a test still has to call `done`
        // itself.
        bool cancelled = false;
    };

    // Returns without calling `done`, so the plugin has to cope with an answer that comes after
    // `send` has ended.
    std::shared_ptr<hostra::PendingHttpRequest> send(HttpRequest request, Done done) override
    {
        // Stored before the handle is built, because the handle's index is taken from the new
        // size: the first request gets 1 - 1 = 0.
        sent->push_back({std::move(request), std::move(done)});
        struct Pending final : hostra::PendingHttpRequest {
            // Shared ownership keeps the list valid for a handle that outlives the client.
            std::shared_ptr<std::deque<Sent>> sent;
            std::size_t index;
            void cancel() override { (*sent)[index].cancelled = true; }
        };
        auto pending = std::make_shared<Pending>();
        pending->sent = sent;
        pending->index = sent->size() - 1;
        return pending;
    }

    // A deque matters here: answering with a redirect makes the plugin send again from inside
    // `done`, and push_back leaves the entry whose callback is running where it is. A vector could
    // move it away in mid-call.
    std::shared_ptr<std::deque<Sent>> sent = std::make_shared<std::deque<Sent>>();
};

// The status text is "Found" for each status but 200, so a 303 or 307 carries it too, and the
// address is the same whatever was requested. Tests should not read meaning into either.
HttpResponse answer(int status, std::string body = {}, std::optional<std::string> location = std::nullopt)
{
    HttpResponse response;
    response.status = status;
    response.status_text = status == 200 ? "OK" : "Found";
    response.url = "http://localhost:8787/x";
    response.headers = {{"Content-Type", "text/plain"}};
    response.body.assign(body.begin(), body.end());
    response.location = std::move(location);
    return response;
}

class HttpPluginTest : public ::testing::Test {
protected:
    // On a refusal the failure is recorded and a null rid returned, so the test runs on instead of
    // reading a missing value.
    Json fetch(Json config)
    {
        auto rid = call("fetch", {{"clientConfig", std::move(config)}});
        EXPECT_TRUE(rid.ok()) << (rid.ok() ? "" : rid.error());
        return rid.ok() ? *rid : Json();
    }
    // Valid only once the plugin has asked for its client; until then the pointer is null.
    std::deque<ScriptedClient::Sent>& sent() { return *client_sent; }

    // Declared before the plugin because the plugin's factory assigns it.
    std::shared_ptr<std::deque<ScriptedClient::Sent>> client_sent;
    // The list is taken from the client before ownership passes to the plugin. A second call would
    // replace the list, and earlier requests would vanish from `sent()`.
    hostra::HttpPlugin plugin {[this] {
        auto client = std::make_unique<ScriptedClient>();
        client_sent = client->sent;
        return client;
    }};
    tide::testing::FakeApp app;
    // As the permission set's scope: plain HTTP to localhost only.
    hostra::testing::PluginCaller call {plugin, app, [](std::string_view url) { return url.starts_with("http://localhost:"); }};
};

TEST_F(HttpPluginTest, SendsTheRequestAndHandsOverStatusHeadersAndBodyOnce)
{
    Json rid = fetch({{"method", "POST"},
                      {"url", "http://localhost:8787/ai/transform"},
                      {"headers", Json::array({Json::array({"Content-Type", "application/json"})})},
                      {"data", "{}"}});
    // The outcome stays an empty optional until the scripted client is answered.
    auto outcome = call.later("fetch_send", {{"rid", rid}});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(outcome->has_value()) << "answered only when the answer has come";
    EXPECT_EQ(sent()[0].request.method, "POST");
    EXPECT_EQ(sent()[0].request.url, "http://localhost:8787/ai/transform");
    EXPECT_THAT(sent()[0].request.headers, ElementsAre(std::pair<std::string, std::string>("Content-Type", "application/json")));
    EXPECT_EQ(std::string(sent()[0].request.body.begin(), sent()[0].request.body.end()), "{}");

    sent()[0].done(answer(200, "hi"));
    ASSERT_TRUE(outcome->has_value() && (*outcome)->ok());
    // Three layers are undone: the shared pointer, the optional that says an answer came, and the
    // Result that says it succeeded.
    Json response = ***outcome;
    EXPECT_EQ(response["status"], 200);
    EXPECT_EQ(response["statusText"], "OK");
    EXPECT_EQ(response["headers"], Json::array({Json::array({"Content-Type", "text/plain"})}));
    // The answer carries a new rid for the body, which arrives as byte values: "hi" reads as [104,
    // 105].
    EXPECT_EQ(call("fetch_read_body", {{"rid", response["rid"]}}).value(), Json::array({'h', 'i'}));
    EXPECT_FALSE(call("fetch_read_body", {{"rid", response["rid"]}}).ok()) << "a body is read once";
    EXPECT_EQ(call.later("fetch_send", {{"rid", rid}})->value().error(),
              fmt::format("request {} was already sent", rid.get<int>()));
}

TEST_F(HttpPluginTest, AddressesOutsideTheScopeAreNeverRequested)
{
    // Each address misses the scope's prefix in its own way: a numeric host, another scheme, and
    // no web address at all.
    for (const char* url : {"http://127.0.0.1:8787/auth/me", "https://localhost:8787/", "file:///etc/passwd"}) {
        auto refused = call("fetch", {{"clientConfig", {{"url", url}}}});
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error(), std::string("url not allowed on the configured scope: ") + url);
    }
    // A null list shows that the factory never ran, so the scope is checked before a client is
    // even made.
    EXPECT_EQ(client_sent, nullptr) << "no request was made";
}

TEST_F(HttpPluginTest, RedirectsAreFollowedOnlyWithinTheScope)
{
    Json rid = fetch({{"method", "POST"}, {"url", "http://localhost:1/start"}, {"data", "body"}});
    auto outcome = call.later("fetch_send", {{"rid", rid}});
    // The plugin sends the next request within this call, which is why the count can be checked on
    // the very next line.
    sent()[0].done(answer(303, {}, "http://localhost:2/next"));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].request.url, "http://localhost:2/next");
    EXPECT_EQ(sent()[1].request.method, "GET") << "a 303 goes on as a GET";
    EXPECT_TRUE(sent()[1].request.body.empty());

    // The second hop leaves the scope. The page gets the same error text as for a direct request
    // there, and the count stays at 2.
    sent()[1].done(answer(307, {}, "http://127.0.0.1:3/elsewhere"));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->error(), "url not allowed on the configured scope: http://127.0.0.1:3/elsewhere");
    EXPECT_EQ(sent().size(), 2u);

    // Past the allowed number, the redirect itself is the answer.
    Json limited = fetch({{"url", "http://localhost:1/a"}, {"maxRedirections", 0}});
    auto last = call.later("fetch_send", {{"rid", limited}});
    // Index 2, because the same client goes on counting after the two requests of the first chain.
    sent()[2].done(answer(302, {}, "http://localhost:1/b"));
    ASSERT_TRUE(last->has_value() && (*last)->ok());
    EXPECT_EQ((***last)["status"], 302);
}

TEST_F(HttpPluginTest, ACancelledRequestEndsWithItsOwnError)
{
    Json rid = fetch({{"url", "http://localhost:1/slow"}});
    auto outcome = call.later("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(call("fetch_cancel", {{"rid", rid}}).ok());
    EXPECT_TRUE(sent()[0].cancelled);
    // The client reports its own wording, and the plugin must replace it with the text expected
    // below.
    sent()[0].done(hostra::make_error("Operation was cancelled"));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->error(), "Request cancelled");
}

TEST_F(HttpPluginTest, MalformedRequestsAreRefused)
{
    struct Case {
        Json config;
        const char* error;
    };
    // These are refused by "fetch" already, without a send. A url of the wrong type counts as
    // missing, line breaks are not accepted in a method or header value, and 256 is one more than
    // a byte can hold.
    const Case cases[] = {
        {{{"url", 5}}, "missing url"},
        {{{"url", "http://localhost:1/"}, {"method", "GET /x HTTP/1.1\r\n"}}, "invalid method GET /x HTTP/1.1\r\n"},
        {{{"url", "http://localhost:1/"}, {"headers", Json::array({Json::array({"X-A", "1\r\nX-Injected: 2"})})}}, "invalid header X-A"},
        {{{"url", "http://localhost:1/"}, {"headers", Json::array({Json::array({"Bad Name", "1"})})}}, "invalid header Bad Name"},
        {{{"url", "http://localhost:1/"}, {"headers", {"X-A"}}}, "headers must be a list of [name, value] pairs"},
        {{{"url", "http://localhost:1/"}, {"data", {1, 256}}}, "data must be text or a list of byte values"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("fetch", {{"clientConfig", c.config}}).error(), c.error) << c.config;
    EXPECT_EQ(call("fetch", Json::object()).error(), "missing clientConfig");
}

} // namespace
