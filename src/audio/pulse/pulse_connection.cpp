#include "audio/pulse/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <fmt/format.h>

namespace tide::audio::pulse {

namespace {

constexpr const char* application_name = "Quillmarch Tide";

void on_context_state(pa_context*, void* connection)
{
    static_cast<PulseConnection*>(connection)->signal();
}

} // namespace

PulseConnection::Lock PulseConnection::lock()
{
    std::call_once(m_start, [this] {
        m_mainloop = pa_threaded_mainloop_new();
        m_running = m_mainloop && pa_threaded_mainloop_start(m_mainloop) == 0;
        if (m_running)
            pa_threaded_mainloop_set_name(m_mainloop, "sound server");
    });
    return Lock(m_mainloop);
}

std::string PulseConnection::error_text() const
{
    return m_context ? pa_strerror(pa_context_errno(m_context)) : "Not connected to the sound server";
}

hostra::Result<pa_context*> PulseConnection::ready_context(const Lock&)
{
    if (!m_running)
        return hostra::make_error("The sound server's event loop could not be started");
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    if (m_context) {
        // Failed (the server went away or restarted): streams on it have failed with it and
        // keep their own reference until they are released.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, application_name);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.quillmarch.tide");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), application_name, properties);
    pa_proplist_free(properties);
    if (!m_context)
        return hostra::make_error("Cannot create a connection to the sound server");
    pa_context_set_state_callback(m_context, on_context_state, this);

    // The desktop session runs the sound server; the program never starts one of its own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return hostra::make_error(fmt::format("Cannot connect to the sound server: {}", error_text()));
    while (true) {
        pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return m_context;
        if (!PA_CONTEXT_IS_GOOD(state))
            return hostra::make_error(fmt::format("Cannot connect to the sound server: {}", error_text()));
        pa_threaded_mainloop_wait(m_mainloop);
    }
}

hostra::Result<void> PulseConnection::complete(const Lock&, pa_operation* operation)
{
    if (!operation)
        return hostra::make_error(error_text());
    // A reply's callback signals; a connection that fails cancels the operation and its
    // state change signals too.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!done)
        return hostra::make_error(fmt::format("The sound server did not answer: {}", error_text()));
    return {};
}

PulseConnection& process_pulse_connection()
{
    static auto* connection = new PulseConnection;
    return *connection;
}

} // namespace tide::audio::pulse
