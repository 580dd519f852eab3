#pragma once

#include "hostra/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tide::audio {

// The sample formats an audio layer may report for a device. Capture handles I16 and F32;
// the others exist so that a device offering them is refused by name.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);

struct InputFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat sample_format = SampleFormat::F32;
};

// What a stream is built with; the buffer size is left to the layer.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// Interleaved samples of one captured buffer, on the layer's capture thread.
using I16Callback = std::function<void(std::span<const std::int16_t>)>;
using F32Callback = std::function<void(std::span<const float>)>;
using DataCallback = std::variant<I16Callback, F32Callback>;
using ErrorCallback = std::function<void(const std::string& error_text)>;

// A built input stream. Destroying it releases the stream; the destructor returns only
// once no callback of the stream can run any more, so whatever the callbacks use may go
// away right after.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual hostra::Result<void> play() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // The device's stable name: what is stored, compared and opened.
    virtual hostra::Result<std::string> name() const = 0;
    // What people know the device by, for the list they choose from.
    virtual std::string description() const = 0;
    virtual hostra::Result<InputFormat> default_input_format() const = 0;
    virtual hostra::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                            DataCallback on_data,
                                                                            ErrorCallback on_error) = 0;
};

// The audio layer's default host: its input devices in enumeration order and its default
// input device.
class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual hostra::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

} // namespace tide::audio
