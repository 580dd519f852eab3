#pragma once

#include "hostra/json.h"

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tide::audio::testing {

// The PCM bytes an "audio-data" payload carries (base64 text), as the page reads them;
// nothing when the payload is not a string.
inline std::vector<std::uint8_t> payload_bytes(const hostra::Json& payload)
{
    if (!payload.is_string())
        return {};
    gsize size = 0;
    guchar* raw = g_base64_decode(payload.get_ref<const std::string&>().c_str(), &size);
    std::vector<std::uint8_t> bytes(raw, raw + size);
    g_free(raw);
    return bytes;
}

} // namespace tide::audio::testing
