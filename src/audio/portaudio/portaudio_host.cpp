/*
 * Finds the input devices of PortAudio's default host API, either all of them or just the default
 * one. Both methods bring the library up first, and both leave it to PortAudioDevice::at to turn
 * away a device without input channels. The listing answers a failure with an error, the default
 * lookup with null.
 */
#include "audio/portaudio/portaudio_host.h"

#include "audio/portaudio/portaudio_device.h"
#include "audio/portaudio/portaudio_library.h"

namespace tide::audio::portaudio {

hostra::Result<std::vector<std::unique_ptr<InputDevice>>> PortAudioHost::input_devices()
{
    HOSTRA_TRY(ensure_initialised());
    PaHostApiIndex host_api = Pa_GetDefaultHostApi();
    // A negative value here is a PaError code in place of an index, so it can go straight to
    // error_text.
    if (host_api < 0)
        return hostra::make_error(error_text(host_api));
    const PaHostApiInfo* host_info = Pa_GetHostApiInfo(host_api);
    if (!host_info)
        return hostra::make_error("PortAudio reports no host API");

    std::vector<std::unique_ptr<InputDevice>> devices;
    for (int i = 0; i < host_info->deviceCount; ++i) {
        // i counts within this host API only, while PortAudioDevice::at needs the index in
        // PortAudio's global list.
        PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(host_api, i);
        if (index < 0)
            continue;
        if (auto device = PortAudioDevice::at(index))
            devices.push_back(std::move(device));
    }
    return devices;
}

std::unique_ptr<InputDevice> PortAudioHost::default_input_device()
{
    if (!ensure_initialised())
        return nullptr;
    PaHostApiIndex host_api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* host_info = host_api >= 0 ? Pa_GetHostApiInfo(host_api) : nullptr;
    if (!host_info || host_info->defaultInputDevice == paNoDevice)
        return nullptr;
    return PortAudioDevice::at(host_info->defaultInputDevice);
}

} // namespace tide::audio::portaudio
