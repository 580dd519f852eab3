#include "audio/portaudio/portaudio_library.h"

#include <mutex>

namespace tide::audio::portaudio {

namespace {

// Never terminated for good: streams belong to the application's state, which may
// outlive any point where terminating would be safe. The process's exit releases what
// PortAudio holds.
struct Library {
    std::mutex mutex;
    bool initialised = false;
    int open_streams = 0;
};

Library& library()
{
    static auto* instance = new Library;
    return *instance;
}

hostra::Result<void> initialise_locked(Library& lib)
{
    if (lib.initialised)
        return {};
    if (PaError error = Pa_Initialize(); error != paNoError)
        return hostra::make_error(error_text(error));
    lib.initialised = true;
    return {};
}

} // namespace

hostra::Result<void> ensure_initialised()
{
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    return initialise_locked(lib);
}

hostra::Result<void> refresh_device_list()
{
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.initialised && lib.open_streams == 0) {
        Pa_Terminate();
        lib.initialised = false;
    }
    return initialise_locked(lib);
}

void note_stream_opened()
{
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    ++lib.open_streams;
}

void note_stream_closed()
{
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    --lib.open_streams;
}

std::string error_text(PaError error)
{
    if (error == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host_error = Pa_GetLastHostErrorInfo(); host_error && host_error->errorText
            && *host_error->errorText)
            return host_error->errorText;
    }
    return Pa_GetErrorText(error);
}

} // namespace tide::audio::portaudio
