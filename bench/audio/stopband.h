#pragma once

#include "audio/chunk_converter.h"

namespace tide::audio::bench {

// The level, in dB relative to the input, at which a steady tone comes out of a converter
// from 48,000 Hz to 16,000 Hz: about 0 for a tone in the pass band, strongly negative for
// one above the new Nyquist frequency.
double tone_gain_db(const ConverterFactory& make_converter, double frequency);

} // namespace tide::audio::bench
