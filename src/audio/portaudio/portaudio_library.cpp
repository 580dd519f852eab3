#include "audio/portaudio/portaudio_library.h"

#include "audio/portaudio/quiet_audio_libraries.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace tide::audio::portaudio {

namespace {

// Never terminated: streams belong to the application's state, which may outlive any
// point where terminating would be safe. The process's exit releases what PortAudio
// holds.
struct Library {
    std::timed_mutex mutex;
    bool initialised = false;
};

// PortAudio probes JACK, whose client library opens a database shared by every JACK client
// of the user (under /dev/shm) and holds its lock while doing so. A lock left by a process
// that ended in that moment is never released, and every later probe waits for it: the
// commands then answer an error instead of freezing the window.
Library& library()
{
    static auto* instance = new Library;
    return *instance;
}

constexpr auto k_initialisation_wait = std::chrono::seconds(5);

// A process that ends while its initialisation runs would leave that lock behind, so the
// end of the process waits for it; and no initialisation starts once the process ends.
struct EndOfProcessWait {
    ~EndOfProcessWait() { (void)library().mutex.try_lock_for(std::chrono::seconds(2)); }
};


} // namespace

hostra::Result<void> ensure_initialised()
{
    auto& lib = library();
    std::unique_lock lock(lib.mutex, std::defer_lock);
    if (!lock.try_lock_for(k_initialisation_wait))
        return hostra::make_error("The audio system did not respond");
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
    static EndOfProcessWait end_of_process_wait;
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
