#pragma once

#include "hostra/result.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <mutex>
#include <string>

namespace tide::audio::pulse {

// The program's one connection to the sound server, made on first use (a launch that
// hands over to the running instance never makes it) and made again after the server
// went away. Its event loop runs on a thread of its own, which is also the thread every
// record stream's callbacks run on.
//
// libpulse is driven under the event loop's lock: take it with lock() around every call
// into libpulse, and wait for the server under it. Waits are bounded by libpulse's own
// reply timeout.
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

    [[nodiscard]] Lock lock();

    // Under the lock: the connected context, connecting first when there is none or the
    // last one has failed.
    hostra::Result<pa_context*> ready_context(const Lock&);

    // Under the lock: waits until the operation has ended (its callback has run) or the
    // connection failed; takes the operation's reference.
    hostra::Result<void> complete(const Lock&, pa_operation* operation);

    // Under the lock: sleeps until the event loop signals (a state change or a reply).
    void wait(const Lock&) { pa_threaded_mainloop_wait(m_mainloop); }

    // From the event loop's callbacks: wakes whoever waits.
    void signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }

    // libpulse's text for the last failure on the connection.
    std::string error_text() const;

private:
    std::once_flag m_start;
    pa_threaded_mainloop* m_mainloop = nullptr;
    bool m_running = false;
    pa_context* m_context = nullptr;
};

// The connection the application's audio commands share. Never destroyed: a stream
// released late in the process's exit still needs it.
PulseConnection& process_pulse_connection();

} // namespace tide::audio::pulse
