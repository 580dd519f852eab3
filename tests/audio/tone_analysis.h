#pragma once

#include <cstddef>
#include <span>

namespace tide::testing {

// Frequency from the rising zero crossings, located to a fraction of a sample.
inline double measured_frequency(std::span<const float> samples, double rate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            double at = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * rate / (last - first);
}

} // namespace tide::testing
