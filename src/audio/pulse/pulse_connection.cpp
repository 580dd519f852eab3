/*
 * Keeps one libpulse context alive as a cycle of callbacks on the loop thread. connect() creates
 * the context and on_context_state() follows it: once ready it subscribes to changes and calls
 * refresh_sources(), while a failure tears the context down and arms a timer that leads back to
 * connect(). A refresh is two chained requests, server info and then the source list, gathered in
 * m_pending and published when the list ends. Loop-side fields need the loop's lock; the published
 * view has a mutex of its own, so view() works without it.
 */
#include "audio/pulse/pulse_connection.h"

#include "hostra/log.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <cstdlib>

namespace tide::audio::pulse {

namespace {

constexpr const char* application_name = "Quillmarch Tide";
// How soon a server that went away (or never ran) is looked for again. A connection
// attempt to a server that is not there costs one failed socket connect.
constexpr pa_usec_t reconnect_delay = PA_USEC_PER_SEC;

void context_state_changed(pa_context*, void* connection) { static_cast<PulseConnection*>(connection)->on_context_state(); }

// The event's type and index are ignored: whatever changed, the whole source list is read again.
void on_subscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* connection)
{
    static_cast<PulseConnection*>(connection)->on_server_changed();
}

void on_reconnect_due(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* connection)
{
    static_cast<PulseConnection*>(connection)->connect();
}

// Gives up only this side's reference; the request goes on and its callback still comes. Null
// means the request could not be made.
void unref_operation(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

void PulseConnection::start()
{
    // An early return still spends the once flag, so a loop that failed to start is not tried
    // again and the view stays absent.
    std::call_once(m_start, [this] {
        m_mainloop = pa_threaded_mainloop_new();
        if (!m_mainloop)
            return;
        // Named before it starts: named later, libpulse renames the calling thread instead,
        // and the program's main thread (its process name) would read "sound server".
        pa_threaded_mainloop_set_name(m_mainloop, "sound server");
        m_running = pa_threaded_mainloop_start(m_mainloop) == 0;
        if (!m_running)
            return;
        // The loop thread is already running, so from here on the context may only be touched
        // under the lock.
        auto locked = lock();
        publish(ServerStatus::not_responding, {});
        connect();
    });
}

PulseConnection::Lock PulseConnection::lock() { return Lock(m_mainloop); }

ServerView PulseConnection::view() const
{
    std::lock_guard lock(m_view_mutex);
    return m_view;
}

// Status and sources are replaced together, so a reader never sees one connection's status with
// another's sources.
void PulseConnection::publish(ServerStatus status, SourceSnapshot snapshot)
{
    std::lock_guard lock(m_view_mutex);
    m_view = ServerView {status, std::move(snapshot)};
}

// Reads m_context, which the loop replaces, so the caller holds the loop's lock.
std::string PulseConnection::error_text() const
{
    return m_context ? pa_strerror(pa_context_errno(m_context)) : "Not connected to the sound server";
}

// A context that is still connecting counts as none. The unused Lock parameter makes callers show
// that they hold the lock.
pa_context* PulseConnection::ready_context(const Lock&) const
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    return nullptr;
}

// The pointer leads into m_channel_maps, which the next refresh or disconnection replaces: use it
// only while the lock is held.
const pa_channel_map* PulseConnection::channel_map(const Lock&, const std::string& source) const
{
    auto found = m_channel_maps.find(source);
    return found == m_channel_maps.end() ? nullptr : &found->second;
}

void PulseConnection::connect()
{
    // A timer that has fired still has to be freed, and left set it would make the next
    // schedule_reconnect() return without arming one.
    if (m_reconnect) {
        api()->time_free(m_reconnect);
        m_reconnect = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, application_name);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.quillmarch.tide");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
    m_context = pa_context_new_with_proplist(api(), application_name, properties);
    pa_proplist_free(properties);
    if (!m_context) {
        schedule_reconnect();
        return;
    }
    // Set before connecting so that no state change is missed. A connect that fails at once may
    // already have reached on_context_state() this way and cleared m_context, hence the second
    // check of it after the call.
    pa_context_set_state_callback(m_context, context_state_changed, this);
    pa_context_set_subscribe_callback(m_context, on_subscription, this);
    // The desktop session runs the sound server; the program never starts one of its own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context)
        on_context_state();
}

void PulseConnection::on_context_state()
{
    if (!m_context)
        return;
    const auto state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) {
        // Subscribed before the first listing, so a source that appears while the list is being
        // read causes another refresh instead of going unnoticed.
        unref_operation(pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr));
        refresh_sources();
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;

    // Failed or ended: streams on it have failed with it and keep their own reference
    // until they are released.
    const bool was_ready = view().status == ServerStatus::ready;
    // The callbacks go first: disconnecting changes the state as well and would enter this
    // function again halfway through the teardown.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    // The old context's replies no longer count, so a refresh cut short must be ended here; left
    // set, the flag would block every refresh on the next connection.
    m_refreshing = false;
    m_refresh_again = false;
    m_channel_maps.clear();
    publish(m_unresponsive ? ServerStatus::not_responding : ServerStatus::absent, {});
    if (was_ready)
        hostra::log_out("[Audio] Lost the connection to the sound server; looking for it again");
    schedule_reconnect();
}

void PulseConnection::give_up_unresponsive()
{
    if (!m_context)
        return;
    // Set before disconnecting, because the disconnect runs on_context_state() at once, and that
    // reads the flag, publishes the status and schedules the next attempt.
    m_unresponsive = true;
    hostra::log_err("[Audio] The sound server is not responding; connecting again");
    pa_context_disconnect(m_context);
}

void PulseConnection::schedule_reconnect()
{
    // At most one timer is pending, however many failures ask for it.
    if (m_reconnect)
        return;
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, reconnect_delay);
    m_reconnect = api()->time_new(api(), &when, on_reconnect_due, this);
}

void PulseConnection::on_server_changed() { refresh_sources(); }

void PulseConnection::refresh_sources()
{
    // Requests during a refresh merge: three events while one runs lead to a single further
    // refresh.
    if (m_refreshing) {
        m_refresh_again = true;
        return;
    }
    m_refreshing = true;
    m_pending = {};
    m_pending_maps.clear();
    // A late reply from a replaced context is ignored. A null info is passed on as null, meaning
    // failure, whereas a server without a default source gives an empty string.
    auto on_info = [](pa_context* context, const pa_server_info* info, void* connection) {
        auto& self = *static_cast<PulseConnection*>(connection);
        if (context == self.m_context)
            self.on_server_info(info ? (info->default_source_name ? info->default_source_name : "") : nullptr);
    };
    pa_operation* operation = pa_context_get_server_info(m_context, on_info, this);
    if (!operation)
        m_refreshing = false;
    unref_operation(operation);
}

void PulseConnection::on_server_info(const char* default_source)
{
    if (!default_source) {
        // The connection is failing; its state change takes over.
        m_refreshing = false;
        return;
    }
    if (*default_source)
        m_pending.default_name = default_source;
    // Called once per source and then once more with a positive end_of_list. A negative value is a
    // failure: the partial list is not published and the previous view stays.
    auto on_info = [](pa_context* context, const pa_source_info* info, int end_of_list, void* connection) {
        auto& self = *static_cast<PulseConnection*>(connection);
        if (context != self.m_context)
            return;
        if (end_of_list < 0) {
            self.m_refreshing = false;
            return;
        }
        self.on_source_info(info, end_of_list != 0);
    };
    pa_operation* operation = pa_context_get_source_info_list(m_context, on_info, this);
    if (!operation)
        m_refreshing = false;
    unref_operation(operation);
}

void PulseConnection::on_source_info(const pa_source_info* info, bool end_of_list)
{
    if (!end_of_list) {
        if (info && info->name) {
            m_pending.sources.push_back(SourceInfo {
                .name = info->name,
                .description = info->description && *info->description ? info->description : info->name,
                .is_monitor = info->monitor_of_sink != PA_INVALID_INDEX,
                .format = InputFormat {info->sample_spec.rate, info->sample_spec.channels},
            });
            m_pending_maps[info->name] = info->channel_map;
        }
        return;
    }
    // libpulse's clients take this variable as their default source; streams here name
    // their source, so the default is read from it the same way.
    if (const char* chosen = std::getenv("PULSE_SOURCE"); chosen && *chosen)
        m_pending.default_name = chosen;
    // Read before publishing, so the message appears once per connection and not at every refresh.
    const bool first = view().status != ServerStatus::ready;
    m_channel_maps = std::move(m_pending_maps);
    m_unresponsive = false;
    publish(ServerStatus::ready, std::move(m_pending));
    if (first)
        hostra::log_out("[Audio] Connected to the sound server");
    // Cleared before the repeat, or refresh_sources() would only set m_refresh_again and return.
    m_refreshing = false;
    if (m_refresh_again) {
        m_refresh_again = false;
        refresh_sources();
    }
}

PulseConnection& process_pulse_connection()
{
    static auto* connection = new PulseConnection;
    return *connection;
}

} // namespace tide::audio::pulse
