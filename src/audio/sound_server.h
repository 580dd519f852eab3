#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tide::audio {

// The format a capture records in. The server converts whatever the source delivers to
// interleaved 32-bit floats at this rate and channel count.
struct InputFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// One source of the desktop's sound server, as the server reports it.
struct SourceInfo {
    // Stable across restarts and replugs: what the page stores and capture opens.
    std::string name;
    // What the desktop's own sound settings show ("USB Headset Mono").
    std::string description;
    // The monitor of an output: it records what the speakers play, not a microphone.
    bool is_monitor = false;
    // The source's own rate and channel count.
    InputFormat format;
};

// The sources in the server's order and the name of its default source, if it has one.
struct SourceSnapshot {
    std::vector<SourceInfo> sources;
    std::optional<std::string> default_name;
};

enum class ServerStatus {
    // Nothing answers where the sound server should be (not started, or it ended).
    absent,
    // Connected, but the server stopped answering (a hung or suspended server), or the
    // connection is still being made.
    not_responding,
    // Connected, and the sources below are the server's current ones.
    ready,
};

// What is known of the server right now, without asking it anything.
struct ServerView {
    ServerStatus status = ServerStatus::absent;
    SourceSnapshot snapshot;
};

// The life of one capture: opening until the server has set the stream up, then
// streaming, or lost when the server or the source went away (or never answered) at any
// point before it was released. Released, it is closed; a lost capture stays lost.
enum class CaptureState { opening, streaming, lost, closed };

enum class CaptureLoss {
    // The server did not set the stream up within the open bound.
    server_not_responding,
    // The server ended (killed, crashed, restarted).
    server_gone,
    // The source went away while recording (a headset pulled, its module unloaded).
    source_gone,
    // The server refused the stream (the source was gone before it opened, or similar).
    refused,
};

struct CaptureChange {
    CaptureState state = CaptureState::opening;
    // Set when the state is lost.
    std::optional<CaptureLoss> loss;
    // The server's own words for a loss, for the log.
    std::string detail;
};

// Interleaved float samples of one captured buffer, on the server's thread.
using SamplesCallback = std::function<void(std::span<const float>)>;
// A change to streaming or lost, on the server's thread; never after the capture is released.
using CaptureChangeCallback = std::function<void(const CaptureChange&)>;

// A capture the server was asked to open. Releasing it ends the capture; the destructor
// returns only once no callback of it can run any more, and it never waits for the server.
class Capture {
public:
    virtual ~Capture() = default;
};

// What capture needs of the desktop's sound server (PulseAudio, or PipeWire speaking its
// protocol). No call waits on the server: what it knows is kept up to date on its own
// thread, and a capture's outcome arrives later through its callback.
class SoundServer {
public:
    virtual ~SoundServer() = default;
    // Connects, and keeps connecting again whenever the server goes away. Until the first
    // call the view reports no server.
    virtual void start_watching() = 0;
    virtual ServerView view() = 0;
    // Starts a capture from the named source, in the opening state. Fails at once only when
    // no connection to the server is up.
    virtual hostra::Result<std::unique_ptr<Capture>> open_capture(const std::string& source_name, InputFormat format,
                                                                  SamplesCallback on_samples,
                                                                  CaptureChangeCallback on_change) = 0;
};

} // namespace tide::audio
