#include "audio/portaudio/stream_closer.h"

#include "audio/portaudio/portaudio_library.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tide::audio::portaudio {

namespace {

struct Release {
    PaStream* stream = nullptr;
    bool started = false;
    std::shared_ptr<void> keep_alive;
};

void close_now(Release& release)
{
    // Aborting cancels PortAudio's capture thread where it waits for the device, which
    // a stop would wait out (forever, from a source that never delivers). It is safe
    // because the release has shut the callbacks off first: whatever PortAudio still
    // calls returns at once, holding nothing, and reaches no cancellation point.
    if (release.started)
        Pa_AbortStream(release.stream);
    auto lock = lock_stream_list();
    Pa_CloseStream(release.stream);
}

// One thread for the whole run, started on first use and never joined: a stream still
// closing when the process exits goes with it.
class Closer {
public:
    void add(Release release)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(release));
        if (!m_thread_started) {
            std::thread([this] { run(); }).detach();
            m_thread_started = true;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            Release release = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            close_now(release);
            release.keep_alive.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Release> m_queue;
    bool m_thread_started = false;
};

} // namespace

void close_in_background(PaStream* stream, bool started, std::shared_ptr<void> keep_alive)
{
    static auto* closer = new Closer;
    closer->add(Release {stream, started, std::move(keep_alive)});
}

} // namespace tide::audio::portaudio
