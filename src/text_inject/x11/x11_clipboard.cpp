/*
 * Carries clipboard calls over to one selection worker and turns its futures into plain results.
 * The worker is started under the mutex by the first call that needs it and is never replaced, so
 * the raw pointer stays good after the lock is dropped. Waiting happens outside the mutex, so a
 * slow answer to one caller doesn't block another. A worker that can't start and an answer that
 * comes too late are reported alike, as the failure value of that call's own result type.
 */
#include "text_inject/x11/x11_clipboard.h"

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// The selection thread answers within its own limits; this only guards against a
// thread that no longer runs.
constexpr auto answer_time_limit = SelectionWorker::save_time_limit + 2000ms;

std::optional<ClipboardWriteFailure> written(std::future<std::optional<ClipboardWriteFailure>> answer)
{
    // Once the future is ready, get() below returns without blocking; an empty optional from it
    // means the write succeeded.
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return ClipboardWriteFailure::CannotOpen;
    return answer.get();
}

} // namespace

SelectionWorker* X11Clipboard::worker()
{
    std::lock_guard lock(m_mutex);
    if (!m_worker) {
        auto started = SelectionWorker::start();
        // m_worker stays empty after a failed start, so the next call tries again.
        if (!started)
            return nullptr;
        m_worker = std::move(*started);
    }
    return m_worker.get();
}

SelectionContent X11Clipboard::save(Selection which)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return {SelectionContent::State::Unreachable, {}, {}, false};
    auto answer = selection->save(which);
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return {SelectionContent::State::Unreachable, {}, {}, false};
    return answer.get();
}

SelectionContent X11Clipboard::read_text(Selection which, std::size_t limit)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return {SelectionContent::State::Unreachable, {}, {}, false};
    auto answer = selection->read_text(which, limit);
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return {SelectionContent::State::Unreachable, {}, {}, false};
    return answer.get();
}

std::optional<ClipboardWriteFailure> X11Clipboard::write_text(Selection which, std::string_view text)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return ClipboardWriteFailure::CannotOpen;
    // The text is copied because the request can outlast this call when the wait times out, while
    // the view is only good for the caller's time.
    return written(selection->write_text(which, std::string(text)));
}

PutBackOutcome X11Clipboard::put_back(Selection which, const SelectionContent& content)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return PutBackOutcome::Failed;
    auto answer = selection->put_back(which, content);
    if (answer.wait_for(answer_time_limit) != std::future_status::ready)
        return PutBackOutcome::Failed;
    return answer.get();
}

std::optional<std::chrono::steady_clock::time_point> X11Clipboard::fetched_by(Selection which, WindowHandle window,
                                                                             std::chrono::milliseconds wait)
{
    SelectionWorker* selection = worker();
    if (!selection)
        return std::nullopt;
    // No future here: the worker gets the caller's own wait and its answer is returned as it is.
    return selection->fetched_by(which, window, wait);
}

HandOverOutcome X11Clipboard::hand_over_to_manager()
{
    // Without a worker this program never held a selection.
    std::unique_lock lock(m_mutex);
    // Looks at m_worker directly, since worker() would start a thread just to find nothing to hand
    // over.
    if (!m_worker)
        return HandOverOutcome::NothingHeld;
    SelectionWorker* selection = m_worker.get();
    lock.unlock();
    auto answer = selection->hand_over_to_manager();
    if (answer.wait_for(SelectionWorker::hand_over_time_limit + 1000ms) != std::future_status::ready)
        return HandOverOutcome::NoManager;
    return answer.get();
}

} // namespace tide::text_inject::x11
