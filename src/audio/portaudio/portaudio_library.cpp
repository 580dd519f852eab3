#include "audio/portaudio/portaudio_library.h"

#include "audio/portaudio/quiet_audio_libraries.h"

#include <mutex>
#include <thread>

namespace tide::audio::portaudio {

namespace {

// Never terminated: streams belong to the application's state, which may outlive any
// point where terminating would be safe. The process's exit releases what PortAudio
// holds.
struct Library {
    std::mutex mutex;
    bool initialised = false;
};

Library& library()
{
    static auto* instance = new Library;
    return *instance;
}

} // namespace

hostra::Result<void> ensure_initialised()
{
    auto& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.initialised)
        return {};
    quiet_audio_libraries();
    if (PaError error = Pa_Initialize(); error != paNoError)
        return hostra::make_error(error_text(error));
    lib.initialised = true;
    return {};
}

void initialise_in_background()
{
    // A failure here is not reported: the first command that needs the library tries
    // again and answers with the error.
    std::thread([] { (void)ensure_initialised(); }).detach();
}

std::unique_lock<std::mutex> lock_stream_list()
{
    static auto* stream_list = new std::mutex;
    return std::unique_lock(*stream_list);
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
