// Feeds arbitrary text to every reader of addresses the program has: login links at
// start and from a second launch, the shell opener, the permission scopes' URL parser
// and patterns, and the masking of login links in log lines. What must hold for any
// input: no crash or undefined behaviour, and masking that is stable (a masked text
// masks to itself).
#include "hostra/permissions/scope.h"
#include "hostra/permissions/url.h"
#include "hostra/services/absolute_url.h"
#include "hostra/services/deep_link_handler.h"
#include "hostra/services/shell_opener.h"
#include "lib/login_links_log_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hostra::Json;

[[noreturn]] void fail(const char* what, const std::string& input, const std::string& detail)
{
    std::fprintf(stderr, "%s\ninput: %s\ndetail: %s\n", what, input.c_str(), detail.c_str());
    std::abort();
}

const std::vector<hostra::ScopeRecord>& scopes()
{
    auto entry = [](const char* pattern) { return Json {{"url", pattern}}; };
    static const std::vector<hostra::ScopeRecord> records {
        {{entry("mailto:*"), entry("tel:*"), entry("http://*"), entry("https://*")}, {}},
        {{entry("http://localhost:*"), entry("https://quillmarch.app/*"), entry("https://*.quillmarch.app/*")},
         {entry("https://evil.quillmarch.app/*")}},
    };
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    (void)hostra::parse_absolute_url(text);
    (void)hostra::startup_deep_link(std::vector<std::string> {"/usr/bin/quillmarch-tide", text}, "quillmarch");
    (void)hostra::checked_openable_url(text);
    (void)hostra::parse_url(text);
    (void)hostra::scope_allows_url(scopes(), text);

    const std::string masked = tide::mask_token_values(text);
    if (tide::mask_token_values(masked) != masked)
        fail("masking a masked text changes it", text, masked);
    return 0;
}
