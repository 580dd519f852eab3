#pragma once

#include "hostra/plugin.h"
#include "hostra/services/http_client.h"

#include <functional>
#include <memory>

namespace hostra {

// "plugin:http|…": HTTP requests for the page, limited to the addresses the permission
// set's scope allows, redirects included.
//   fetch {clientConfig: {method, url, headers: [[name, value]…], data: null | text |
//         [byte…], maxRedirections}}      -> the prepared request's resource id
//   fetch_send {rid}                     -> {status, statusText, url, headers, rid}, the
//                                           last rid naming the response's body; answered
//                                           when the answer has arrived, the main thread
//                                           free meanwhile
//   fetch_read_body {rid}                -> the body as an array of byte values
//   fetch_cancel {rid}, fetch_cancel_body {rid}
class HttpPlugin final : public Plugin {
public:
    using ClientFactory = std::function<std::unique_ptr<HttpClient>()>;

    // The client is made on first use, on the main thread.
    explicit HttpPlugin(ClientFactory make_client) : m_make_client(std::move(make_client)) { }
    std::string_view name() const override { return "http"; }
    Result<Json> invoke(const PluginCall& call) override;
    void invoke_async(const PluginCall& call, Answer answer) override;

private:
    HttpClient& client();

    ClientFactory m_make_client;
    std::shared_ptr<HttpClient> m_client;
};

} // namespace hostra
