#include "audio/soxr_converter.h"

#include <fmt/format.h>

#include <cmath>

namespace tide::audio {

namespace {

// soxr's "very high quality" (28 bits of precision). It rejects a tone above the new
// Nyquist frequency better than the best settings of libsamplerate and speexdsp do: a
// 10 kHz tone at 48 kHz comes out near -165 dB, the noise floor of its own 32-bit float
// samples, where the default 20-bit setting stops at about -137 dB. Of the settings that
// reach that floor it holds back the least audio (about 40 ms, against about 70 ms at
// 24 bits), which is what is lost when a dictation stops. Above 20 bits soxr computes in
// double precision, yet the whole capture pipeline still runs well over a thousand times
// faster than real time. The default 91% pass band keeps everything speech carries below
// 7.3 kHz flat.
constexpr unsigned long quality_recipe = SOXR_VHQ;

} // namespace

hostra::Result<std::unique_ptr<ChunkConverter>> SoxrConverter::create(const ConverterSpec& spec)
{
    if (spec.input_rate == 0 || spec.output_rate == 0)
        return hostra::make_error(fmt::format("unsupported sample rates {} Hz -> {} Hz", spec.input_rate, spec.output_rate));
    if (spec.chunk_frames == 0 || spec.channels == 0)
        return hostra::make_error("chunk size and channel count must not be zero");

    auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    auto quality = soxr_quality_spec(quality_recipe, 0);
    // The capture thread is the only one that may work on it: no helper threads.
    auto runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(spec.input_rate, spec.output_rate, spec.channels, &error, &io, &quality, &runtime);
    if (error || !resampler) {
        if (resampler)
            soxr_delete(resampler);
        return hostra::make_error(soxr_strerror(error));
    }
    return std::unique_ptr<ChunkConverter>(new SoxrConverter(resampler, spec));
}

SoxrConverter::SoxrConverter(soxr_t resampler, const ConverterSpec& spec)
    : m_resampler(resampler)
    , m_spec(spec)
    // Twice the average output of a chunk, plus slack: the filter's start-up delay and
    // the fractional part of the ratio make single calls come out a little uneven.
    , m_output_room(2 * std::size_t(std::ceil(double(spec.chunk_frames) * spec.output_rate / spec.input_rate)) + 64)
{
}

SoxrConverter::~SoxrConverter() { soxr_delete(m_resampler); }

hostra::Result<void> SoxrConverter::process_chunk(std::span<const float> chunk, std::vector<float>& output)
{
    if (chunk.size() != m_spec.chunk_frames * m_spec.channels)
        return hostra::make_error(
            fmt::format("expected {} frames, got {}", m_spec.chunk_frames, chunk.size() / m_spec.channels));

    std::size_t input_left = m_spec.chunk_frames;
    const float* input = chunk.data();
    // Keep asking while the room given is filled up: soxr keeps what does not fit for the
    // next call, and a zero-length input (not a null one, which means the end) drains it.
    while (true) {
        std::size_t start = output.size();
        output.resize(start + m_output_room * m_spec.channels);
        std::size_t used = 0;
        std::size_t produced = 0;
        soxr_error_t error = soxr_process(m_resampler, input, input_left, &used, output.data() + start, m_output_room,
                                          &produced);
        output.resize(start + produced * m_spec.channels);
        if (error)
            return hostra::make_error(soxr_strerror(error));
        input += used * m_spec.channels;
        input_left -= used;
        if (input_left == 0 && produced < m_output_room)
            return {};
    }
}

} // namespace tide::audio
