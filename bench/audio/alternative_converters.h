#pragma once

#include "audio/chunk_converter.h"

namespace tide::audio::bench {

// libsamplerate with its best sinc converter.
hostra::Result<std::unique_ptr<ChunkConverter>> create_libsamplerate_converter(const ConverterSpec& spec);

// The speexdsp resampler at its highest quality, 10.
hostra::Result<std::unique_ptr<ChunkConverter>> create_speex_converter(const ConverterSpec& spec);

} // namespace tide::audio::bench
