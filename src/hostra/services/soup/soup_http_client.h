#pragma once

#include "hostra/services/http_client.h"

#include <libsoup/soup.h>

namespace hostra::soup {

// HTTP through libsoup on the main loop. Create and use on the main thread.
class SoupHttpClient final : public HttpClient {
public:
    SoupHttpClient();
    ~SoupHttpClient() override;
    SoupHttpClient(const SoupHttpClient&) = delete;
    SoupHttpClient& operator=(const SoupHttpClient&) = delete;

    std::shared_ptr<PendingHttpRequest> send(HttpRequest request, Done done) override;

private:
    SoupSession* m_session;
};

} // namespace hostra::soup
