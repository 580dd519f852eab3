/*
 * Gives each loss reason its user-readable sentence; the returned view refers to string literals,
 * so it never dangles.
 */
#include "audio/capture_messages.h"

namespace tide::audio {

std::string_view capture_loss_text(CaptureLoss loss)
{
    switch (loss) {
    case CaptureLoss::server_not_responding: return server_not_responding_text;
    case CaptureLoss::server_gone: return "The sound server stopped: the microphone was lost";
    case CaptureLoss::source_gone: return "The microphone was disconnected";
    case CaptureLoss::refused: return "The microphone could not be opened";
    }
    // A value without a case above still yields a readable sentence.
    return "The microphone was lost";
}

} // namespace tide::audio
