#include "audio/pulse/pulse_server.h"

#include "audio/pulse/pulse_stream.h"

#include <pulse/introspect.h>

#include <cstdlib>

namespace tide::audio::pulse {

namespace {

struct Query {
    PulseConnection* connection;
    SourceSnapshot snapshot;
};

void on_server_info(pa_context*, const pa_server_info* info, void* user_data)
{
    auto& query = *static_cast<Query*>(user_data);
    if (info && info->default_source_name && *info->default_source_name)
        query.snapshot.default_name = info->default_source_name;
    query.connection->signal();
}

void on_source_info(pa_context*, const pa_source_info* info, int end_of_list, void* user_data)
{
    auto& query = *static_cast<Query*>(user_data);
    if (end_of_list || !info || !info->name) {
        query.connection->signal();
        return;
    }
    query.snapshot.sources.push_back(SourceInfo {
        .name = info->name,
        .description = info->description && *info->description ? info->description : info->name,
        .is_monitor = info->monitor_of_sink != PA_INVALID_INDEX,
        // The server converts to the format asked for: 32-bit float loses nothing of any
        // source's samples.
        .format = InputFormat {info->sample_spec.rate, info->sample_spec.channels, SampleFormat::F32},
    });
}

} // namespace

hostra::Result<SourceSnapshot> PulseServer::sources()
{
    Query query {&m_connection, {}};
    {
        auto lock = m_connection.lock();
        pa_context* context = HOSTRA_TRY(m_connection.ready_context(lock));
        HOSTRA_TRY(m_connection.complete(lock, pa_context_get_server_info(context, on_server_info, &query)));
        HOSTRA_TRY(m_connection.complete(lock, pa_context_get_source_info_list(context, on_source_info, &query)));
    }
    // libpulse's clients take this variable as their default source; streams here name
    // their source, so the default is read from it the same way.
    if (const char* chosen = std::getenv("PULSE_SOURCE"); chosen && *chosen)
        query.snapshot.default_name = chosen;
    return std::move(query.snapshot);
}

hostra::Result<std::unique_ptr<InputStream>> PulseServer::open_record_stream(const std::string& source_name,
                                                                             const StreamConfig& config,
                                                                             DataCallback on_data,
                                                                             ErrorCallback on_error)
{
    return PulseStream::open(m_connection, source_name, config, std::move(on_data), std::move(on_error));
}

} // namespace tide::audio::pulse
