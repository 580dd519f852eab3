/*
 * Wraps two resampling libraries behind ChunkConverter so that callers can swap them freely. A
 * factory opens the library's state and hands it to a wrapper, which owns it until its destructor
 * frees it. Each process_chunk call appends to the caller's vector: it grows the vector by a
 * generous room, lets the library write there, then trims it to what was produced. Filter history
 * lives in the library state, so one converter must receive the chunks of one stream in order.
 */
#include "alternative_converters.h"

#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>

namespace tide::audio::bench {

namespace {

std::size_t output_room(const ConverterSpec& spec)
{
    // The product is taken in double, so no fraction is lost before rounding up. From 48,000 to
    // 16,000 Hz, 1,024 frames give 341.33, so 342, and a room of 748.
    return 2 * std::size_t(std::ceil(double(spec.chunk_frames) * spec.output_rate / spec.input_rate)) + 64;
}

class LibsamplerateConverter final : public ChunkConverter {
public:
    LibsamplerateConverter(SRC_STATE* state, const ConverterSpec& spec) : m_state(state), m_spec(spec) { }
    ~LibsamplerateConverter() override { src_delete(m_state); }

    hostra::Result<void> process_chunk(std::span<const float> chunk, std::vector<float>& output) override
    {
        // Zero initialisation leaves end_of_input at 0, so the library holds back its filter tail
        // for the next chunk.
        SRC_DATA data {};
        data.data_in = chunk.data();
        data.input_frames = long(chunk.size());
        data.src_ratio = double(m_spec.output_rate) / m_spec.input_rate;
        while (true) {
            std::size_t start = output.size();
            std::size_t room = output_room(m_spec);
            output.resize(start + room);
            data.data_out = output.data() + start;
            data.output_frames = long(room);
            if (int error = src_process(m_state, &data); error != 0) {
                // Drops only this pass's room; samples from earlier passes stay in the vector.
                output.resize(start);
                return hostra::make_error(src_strerror(error));
            }
            output.resize(start + std::size_t(data.output_frames_gen));
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            // A completely filled room may mean that more output is waiting, so the loop runs
            // again even with no input left.
            if (data.input_frames == 0 && std::size_t(data.output_frames_gen) < room)
                return {};
        }
    }

private:
    SRC_STATE* m_state;
    ConverterSpec m_spec;
};

class SpeexConverter final : public ChunkConverter {
public:
    SpeexConverter(SpeexResamplerState* state, const ConverterSpec& spec) : m_state(state), m_spec(spec) { }
    ~SpeexConverter() override { speex_resampler_destroy(m_state); }

    hostra::Result<void> process_chunk(std::span<const float> chunk, std::vector<float>& output) override
    {
        const float* input = chunk.data();
        spx_uint32_t input_left = spx_uint32_t(chunk.size());
        while (input_left > 0) {
            std::size_t start = output.size();
            spx_uint32_t room = spx_uint32_t(output_room(m_spec));
            output.resize(start + room);
            // Both counts go in as limits and come back as the amounts consumed and written.
            spx_uint32_t used = input_left;
            spx_uint32_t produced = room;
            if (int error = speex_resampler_process_float(m_state, 0, input, &used, output.data() + start, &produced);
                error != RESAMPLER_ERR_SUCCESS) {
                output.resize(start);
                return hostra::make_error(speex_resampler_strerror(error));
            }
            output.resize(start + produced);
            input += used;
            input_left -= used;
        }
        return {};
    }

private:
    SpeexResamplerState* m_state;
    ConverterSpec m_spec;
};

} // namespace

hostra::Result<std::unique_ptr<ChunkConverter>> create_libsamplerate_converter(const ConverterSpec& spec)
{
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, int(spec.channels), &error);
    if (!state)
        return hostra::make_error(src_strerror(error));
    return std::unique_ptr<ChunkConverter>(std::make_unique<LibsamplerateConverter>(state, spec));
}

hostra::Result<std::unique_ptr<ChunkConverter>> create_speex_converter(const ConverterSpec& spec)
{
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(spec.channels, spec.input_rate, spec.output_rate, 10, &error);
    if (!state)
        return hostra::make_error(speex_resampler_strerror(error));
    return std::unique_ptr<ChunkConverter>(std::make_unique<SpeexConverter>(state, spec));
}

} // namespace tide::audio::bench
