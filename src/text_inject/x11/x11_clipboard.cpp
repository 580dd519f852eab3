#include "text_inject/x11/x11_clipboard.h"

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// The selection thread answers within its own transfer limit; this only guards against
// a thread that no longer runs.
constexpr auto answer_time_limit = 3000ms;

} // namespace

SelectionWorker* X11Clipboard::worker()
{
    std::lock_guard lock(m_mutex);
    if (!m_worker) {
        auto started = SelectionWorker::start();
        if (!started)
            return nullptr;
        m_worker = std::move(*started);
    }
    return m_worker.get();
}

ClipboardRead X11Clipboard::read_text()
{
    SelectionWorker* selection = worker();
    if (!selection)
        return {ClipboardReadStatus::Unavailable, {}};
    auto answer = selection->read_text();
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return {ClipboardReadStatus::Unavailable, {}};
    return answer.get();
}

std::optional<ClipboardWriteFailure> X11Clipboard::write_text(std::string_view text)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return ClipboardWriteFailure::CannotOpen;
    auto answer = selection->write_text(std::string(text));
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return ClipboardWriteFailure::CannotOpen;
    return answer.get();
}

} // namespace tide::text_inject::x11
