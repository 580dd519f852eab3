#pragma once

#include "audio/device_layer.h"
#include "hostra/result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tide::audio {

// One source of the desktop's sound server, as the server reports it.
struct SourceInfo {
    // Stable across restarts and replugs: what the page stores and capture opens.
    std::string name;
    // What the desktop's own sound settings show ("USB Headset Mono").
    std::string description;
    // The monitor of an output: it records what the speakers play, not a microphone.
    bool is_monitor = false;
    // The source's own rate and channel count; the server delivers the format asked for.
    InputFormat format;
};

// The sources in the server's order and the name of its default source, if it has one.
struct SourceSnapshot {
    std::vector<SourceInfo> sources;
    std::optional<std::string> default_name;
};

// What capture needs of the desktop's sound server (PulseAudio, or PipeWire speaking its
// protocol): its sources, and record streams from one of them.
class SoundServer {
public:
    virtual ~SoundServer() = default;
    virtual hostra::Result<SourceSnapshot> sources() = 0;
    // A stream that records from the named source once it plays.
    virtual hostra::Result<std::unique_ptr<InputStream>> open_record_stream(const std::string& source_name,
                                                                            const StreamConfig& config,
                                                                            DataCallback on_data,
                                                                            ErrorCallback on_error) = 0;
};

} // namespace tide::audio
