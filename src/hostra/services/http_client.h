#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostra {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
};

struct HttpResponse {
    int status = 0;
    std::string status_text;
    std::string url; // the address that answered
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    // A redirect's target, made absolute; none when the answer names none.
    std::optional<std::string> location;
};

// A request on its way; cancel() ends it with a failure unless it has already ended.
class PendingHttpRequest {
public:
    virtual ~PendingHttpRequest() = default;
    virtual void cancel() = 0;
};

// Sends HTTP requests from the main thread without blocking it.
class HttpClient {
public:
    using Done = std::function<void(Result<HttpResponse>)>;
    virtual ~HttpClient() = default;
    // Sends one request and reads the whole answer. Redirects are not followed: they
    // come back as answers. `done` runs once, on the main thread, after this returned.
    virtual std::shared_ptr<PendingHttpRequest> send(HttpRequest request, Done done) = 0;
};

} // namespace hostra
