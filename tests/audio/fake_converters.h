#pragma once

#include "audio/chunk_converter.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tide::audio::testing {

// Keeps every third sample and records the chunks it was given; fails the chunks a test
// names, before giving anything or after giving the chunk's first half.
class RecordingConverter final : public ChunkConverter {
public:
    struct Record {
        std::vector<std::vector<float>> chunks;
        std::vector<std::size_t> failing_chunks; // indices into chunks
        std::vector<std::size_t> failing_halfway;
    };

    explicit RecordingConverter(std::shared_ptr<Record> record) : m_record(std::move(record)) { }

    hostra::Result<void> process_chunk(std::span<const float> chunk, std::vector<float>& output) override
    {
        std::size_t index = m_record->chunks.size();
        m_record->chunks.emplace_back(chunk.begin(), chunk.end());
        for (std::size_t failing : m_record->failing_chunks) {
            if (failing == index)
                return hostra::make_error(fmt::format("chunk {} rejected", index));
        }
        bool halfway = std::find(m_record->failing_halfway.begin(), m_record->failing_halfway.end(), index)
            != m_record->failing_halfway.end();
        for (std::size_t i = 0; i < chunk.size(); i += 3) {
            if (halfway && i >= chunk.size() / 2)
                return hostra::make_error(fmt::format("chunk {} failed halfway", index));
            output.push_back(chunk[i]);
        }
        return {};
    }

private:
    std::shared_ptr<Record> m_record;
};

} // namespace tide::audio::testing
