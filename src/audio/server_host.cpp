/*
 * Presents the sound server's sources as input devices. Both queries take a snapshot from the
 * server and wrap its records in ServerSource, which answers for name, description and format from
 * its own copy and goes back to the server only to open a stream. The list passes through the
 * microphone filter and order, while the default device is looked up by name in the unfiltered
 * snapshot, so it can be a monitor.
 */
#include "audio/server_host.h"

#include "audio/source_order.h"

namespace tide::audio {

namespace {

// A source as the server described it when it was listed. Opening a stream on a source
// that has gone since fails with the server's text.
class ServerSource final : public InputDevice {
public:
    ServerSource(SoundServer& server, SourceInfo info) : m_server(server), m_info(std::move(info)) { }

    hostra::Result<std::string> name() const override { return m_info.name; }
    std::string description() const override { return m_info.description; }
    hostra::Result<InputFormat> default_input_format() const override { return m_info.format; }
    hostra::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) override
    {
        return m_server.open_record_stream(m_info.name, config, std::move(on_data), std::move(on_error));
    }

private:
    // Not owned: the server must outlive the devices handed out.
    SoundServer& m_server;
    SourceInfo m_info;
};

} // namespace

hostra::Result<std::vector<std::unique_ptr<InputDevice>>> ServerHost::input_devices()
{
    auto snapshot = HOSTRA_TRY(m_server.sources());
    std::vector<std::unique_ptr<InputDevice>> devices;
    for (auto& source : microphones_in_list_order(std::move(snapshot.sources), snapshot.default_name))
        devices.push_back(std::make_unique<ServerSource>(m_server, std::move(source)));
    return devices;
}

std::unique_ptr<InputDevice> ServerHost::default_input_device()
{
    auto snapshot = m_server.sources();
    // A failed query and a server without a default both end as null, since the return type
    // carries no error text.
    if (!snapshot || !snapshot->default_name)
        return nullptr;
    for (auto& source : snapshot->sources) {
        if (source.name == *snapshot->default_name)
            return std::make_unique<ServerSource>(m_server, std::move(source));
    }
    return nullptr;
}

} // namespace tide::audio
