/*
 * Sends PCM at once or gathers it in m_held, whose samples go out ahead of newer ones. No lock
 * guards that buffer, so calls to send and flush must not overlap.
 */
#include "audio/audio_data_sender.h"

#include "audio/event_sending.h"
#include "audio/sample_math.h"
#include "hostra/log.h"

#include <fmt/format.h>

namespace tide::audio {

AudioDataSender::AudioDataSender(std::shared_ptr<const std::atomic<bool>> on_screen)
    : m_on_screen(std::move(on_screen))
{
}

bool AudioDataSender::overlay_on_screen() const
{
    return !m_on_screen || m_on_screen->load(std::memory_order_relaxed);
}

bool AudioDataSender::send(std::span<const float> pcm, bool on_screen, hostra::EventEmitter& events)
{
    if (m_held.empty() && on_screen)
        return emit(pcm, events);
    // Joining the held samples first keeps them in order: off screen, 15,000 held plus 1,600 new
    // make 16,600, which reaches the 16,000 limit and goes as one event.
    m_held.insert(m_held.end(), pcm.begin(), pcm.end());
    if (!on_screen && m_held.size() < unseen_batch_samples)
        return false;
    bool sent = emit(m_held, events);
    // Cleared even after a failed emit, so a lost batch is not retried.
    m_held.clear();
    return sent;
}

void AudioDataSender::flush(hostra::EventEmitter& events)
{
    if (m_held.empty())
        return;
    emit(m_held, events);
    m_held.clear();
}

bool AudioDataSender::emit(std::span<const float> pcm, hostra::EventEmitter& events)
{
    auto sent = try_emit(events, "audio-data", pcm16_le_payload(pcm));
    if (!sent)
        hostra::log_err(fmt::format("[Audio] Failed to emit audio data: {}", sent.error()));
    return sent.ok();
}

} // namespace tide::audio
