#pragma once

#include "audio/sound_server.h"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>

#include <map>
#include <mutex>
#include <string>

namespace tide::audio::pulse {

// The program's one connection to the sound server. Its event loop runs on a thread of its
// own ("sound server"), which is also the thread every record stream's callbacks run on.
// Nothing here waits for the server: the loop connects, keeps the server's sources in a
// view that any thread may read, connects again a second after the server went away, and
// drops a connection whose server stopped answering.
//
// libpulse is driven under the event loop's lock: take it with lock() around every call
// into libpulse from another thread. The lock is free while the loop polls, so taking it
// never waits for the server.
class PulseConnection {
public:
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* mainloop) : m_mainloop(mainloop) { pa_threaded_mainloop_lock(m_mainloop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_mainloop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Starts the event loop and the first connection; later calls do nothing.
    void start();
    [[nodiscard]] Lock lock();

    ServerView view() const;

    // Under the lock: the connected context, or null while there is none.
    pa_context* ready_context(const Lock&) const;
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(m_mainloop); }
    // Under the lock: the source's own channel layout, when the server listed it.
    const pa_channel_map* channel_map(const Lock&, const std::string& source) const;

    // On the loop: the server did not answer in time. The connection is given up (every
    // stream on it fails) and made again, so that a server that wakes up is used afresh.
    void give_up_unresponsive();

    // libpulse's text for the last failure on the connection.
    std::string error_text() const;

    // For the loop's C callbacks only.
    void on_context_state();
    void on_server_changed();
    void on_server_info(const char* default_source);
    void on_source_info(const pa_source_info* info, bool end_of_list);
    void connect();

private:
    void publish(ServerStatus status, SourceSnapshot snapshot);
    void schedule_reconnect();
    void refresh_sources();

    std::once_flag m_start;
    pa_threaded_mainloop* m_mainloop = nullptr;
    bool m_running = false;

    // Loop side (under the loop's lock).
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnect = nullptr;
    // Set when the last connection was given up for not answering: until a new one is
    // ready the server is reported as not responding rather than absent.
    bool m_unresponsive = false;
    // A refresh asked for while one runs starts again when it ends.
    bool m_refreshing = false;
    bool m_refresh_again = false;
    SourceSnapshot m_pending;
    std::map<std::string, pa_channel_map> m_pending_maps;
    std::map<std::string, pa_channel_map> m_channel_maps;

    // What other threads read.
    mutable std::mutex m_view_mutex;
    ServerView m_view {ServerStatus::absent, {}};
};

// The connection the application's audio commands share. Never destroyed: a stream
// released late in the process's exit still needs it.
PulseConnection& process_pulse_connection();

} // namespace tide::audio::pulse
