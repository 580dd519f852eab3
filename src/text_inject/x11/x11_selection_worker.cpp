/*
 * Runs the thread that does selection work on an X connection for callers on other threads. Calls
 * such as save() put their arguments and a promise into a Request, queue it under m_requests_mutex
 * and wake the thread through an eventfd; the future they return is fulfilled from the loop. Each
 * turn of run() starts requests, handles X events, checks deadlines and then blocks in poll(). A
 * save, a text read or a hand-over can stay open over many turns, with its progress in m_save,
 * m_transfer and m_hand_over.
 */
#include "text_inject/x11/x11_selection_worker.h"

#include <X11/Xatom.h>
#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

// The worker's thread and its loop: requests from the callers' threads in, X events
// out to the part that handles them.
namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// Predicate for XIfEvent() in server_time(). Events it turns down stay in Xlib's queue for run().
// Xlib calls it with the display locked, so it must not call Xlib itself.
Bool is_time_probe(Display*, XEvent* event, XPointer argument)
{
    auto* expected = reinterpret_cast<XPropertyEvent*>(argument);
    return event->type == PropertyNotify && event->xproperty.window == expected->window
        && event->xproperty.atom == expected->atom;
}

} // namespace

hostra::Result<std::unique_ptr<SelectionWorker>> SelectionWorker::start()
{
    auto connection = hostra::X11Connection::open();
    if (!connection)
        return std::move(connection).take_error();
    // Non-blocking, so that reading a counter of zero returns at once instead of stalling the
    // loop; close-on-exec keeps the descriptor out of programs started later.
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return hostra::make_error("Cannot create the clipboard thread's wake-up channel");
    Display* display = connection->display();
    Window window = XCreateSimpleWindow(display, connection->root(), 0, 0, 1, 1, 0, 0, 0);
    // Both the time probe and incremental transfers depend on PropertyNotify for this window.
    // Selection events arrive without being selected.
    XSelectInput(display, window, PropertyChangeMask);
    std::unique_ptr<SelectionWorker> worker(new SelectionWorker(std::move(*connection), window, wake_fd));
    // Started last, when the constructor has interned the atoms the loop reads. The raw pointer
    // stays valid because the destructor joins the thread before any member goes away.
    worker->m_thread = std::thread([raw = worker.get()] { raw->run(); });
    return worker;
}

SelectionWorker::SelectionWorker(hostra::X11Connection connection, Window window, int wake_fd)
    : m_connection(std::move(connection))
    , m_window(window)
    , m_wake_fd(wake_fd)
{
    m_atoms = SelectionAtoms::intern(m_connection);
    m_clipboard_manager = m_connection.atom("CLIPBOARD_MANAGER");
    m_save_targets = m_connection.atom("SAVE_TARGETS");
}

SelectionWorker::~SelectionWorker()
{
    {
        std::lock_guard lock(m_requests_mutex);
        // The flag is set before the wake-up: the other way round, the loop could use up the
        // wake-up, find no flag and block again, and join() would wait forever.
        m_quit = true;
    }
    std::uint64_t one = 1;
    (void)!write(m_wake_fd, &one, sizeof one);
    m_thread.join();
    // Closed after the join, since the loop polls this descriptor until it ends.
    close(m_wake_fd);
}

std::future<SelectionContent> SelectionWorker::read_text(Selection selection, std::size_t limit)
{
    Request request;
    request.kind = Request::Kind::ReadText;
    request.selection = selection;
    request.limit = limit;
    // The future has to be taken before post() moves the promise away with the request. Text reads
    // and saves share save_result, as both yield a SelectionContent.
    auto result = request.save_result.get_future();
    post(std::move(request));
    return result;
}

std::future<SelectionContent> SelectionWorker::save(Selection selection)
{
    Request request;
    request.kind = Request::Kind::Save;
    request.selection = selection;
    auto result = request.save_result.get_future();
    post(std::move(request));
    return result;
}

std::future<std::optional<ClipboardWriteFailure>> SelectionWorker::write_text(Selection selection, std::string text)
{
    Request request;
    request.kind = Request::Kind::WriteText;
    request.selection = selection;
    request.text = std::move(text);
    auto result = request.write_result.get_future();
    post(std::move(request));
    return result;
}

std::future<PutBackOutcome> SelectionWorker::put_back(Selection selection, SelectionContent content)
{
    Request request;
    request.kind = Request::Kind::PutBack;
    request.selection = selection;
    request.content = std::move(content);
    auto result = request.put_back_result.get_future();
    post(std::move(request));
    return result;
}

std::future<HandOverOutcome> SelectionWorker::hand_over_to_manager()
{
    Request request;
    request.kind = Request::Kind::HandOver;
    auto result = request.hand_over_result.get_future();
    post(std::move(request));
    return result;
}

void SelectionWorker::post(Request request)
{
    {
        std::lock_guard lock(m_requests_mutex);
        // Queued before the wake-up, so that a woken loop finds it. Wake-ups add up in the
        // eventfd: two posts may leave a count of 2, which a single read clears.
        m_requests.push_back(std::move(request));
    }
    std::uint64_t one = 1;
    (void)!write(m_wake_fd, &one, sizeof one);
}

void SelectionWorker::run()
{
    Display* display = m_connection.display();
    int x_fd = ConnectionNumber(display);
    while (true) {
        {
            std::lock_guard lock(m_requests_mutex);
            // Checked before any request is started, so requests still queued at quit are not
            // begun but answered with a failure after the loop.
            if (m_quit)
                break;
        }
        handle_requests();
        // Replies read while handling requests may have brought events into Xlib's
        // queue, where poll() cannot see them: empty it before blocking.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle_event(event);
        }
        // -1 blocks until a descriptor is ready; an open hand-over or transfer replaces it with
        // the time left to its deadline.
        int timeout_ms = -1;
        if (m_hand_over) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_hand_over->deadline
                                                                              - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                end_hand_over(HandOverOutcome::NoManager);
                // Back to the top, as ending the hand-over lets handle_requests() start the next
                // request.
                continue;
            }
            // The cast drops fractions, so one is added to keep poll() from returning ahead of the
            // deadline: 12.7 ms left becomes 12, and poll() waits 13.
            timeout_ms = int(left.count()) + 1;
        }
        if (m_transfer) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_transfer->deadline
                                                                              - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                end_transfer(TransferEnd::NoAnswer);
                // end_transfer() may already have asked for the next form, with a deadline of its
                // own, so the timeout is worked out afresh.
                continue;
            }
            timeout_ms = timeout_ms < 0 ? int(left.count()) + 1 : std::min(timeout_ms, int(left.count()) + 1);
        }
        std::array<pollfd, 2> fds {{{x_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}}};
        // A signal can interrupt poll(); revents then says nothing, so the turn starts over.
        if (poll(fds.data(), fds.size(), timeout_ms) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            // Reading resets the counter to zero. Left unread, it would keep the descriptor
            // readable and poll() would never block.
            std::uint64_t count = 0;
            (void)!read(m_wake_fd, &count, sizeof count);
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            break;
    }

    // Nobody waits in vain: what is still open fails as an unreachable clipboard.
    if (m_save)
        m_save->result.set_value({SelectionContent::State::Unreachable, {}, {}, false});
    if (m_hand_over)
        end_hand_over(HandOverOutcome::NoManager);
    std::lock_guard lock(m_requests_mutex);
    // A request carries one promise per kind of result; the kind tells which of them the caller's
    // future belongs to.
    for (Request& request : m_requests) {
        switch (request.kind) {
        case Request::Kind::Save:
        case Request::Kind::ReadText:
            request.save_result.set_value({SelectionContent::State::Unreachable, {}, {}, false});
            break;
        case Request::Kind::WriteText:
            request.write_result.set_value(ClipboardWriteFailure::CannotOpen);
            break;
        case Request::Kind::PutBack:
            request.put_back_result.set_value(PutBackOutcome::Failed);
            break;
        case Request::Kind::HandOver:
            request.hand_over_result.set_value(HandOverOutcome::NoManager);
            break;
        }
    }
    m_requests.clear();
}

void SelectionWorker::handle_requests()
{
    // One save or hand-over at a time; later requests wait so that they keep their order.
    while (!m_save && !m_hand_over) {
        Request request;
        {
            // Held just long enough to take one request off, so that callers in post() do not wait
            // for the X round trips below.
            std::lock_guard lock(m_requests_mutex);
            if (m_requests.empty())
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        // Writes and put-backs are answered on the spot. The other kinds may be answered inside
        // their begin function or leave m_save or m_hand_over set, which ends this loop until a
        // later turn.
        switch (request.kind) {
        case Request::Kind::Save:
            begin_save(request.selection, std::move(request.save_result));
            break;
        case Request::Kind::ReadText:
            begin_text_read(request.selection, request.limit, std::move(request.save_result));
            break;
        case Request::Kind::WriteText:
            request.write_result.set_value(
                take_ownership(selection_atom(request.selection), text_forms(m_atoms, request.text)));
            break;
        case Request::Kind::PutBack:
            request.put_back_result.set_value(put_back_content(request.selection, request.content));
            break;
        case Request::Kind::HandOver:
            begin_hand_over(std::move(request.hand_over_result));
            break;
        }
    }
}

Atom SelectionWorker::selection_atom(Selection selection) const
{
    return selection == Selection::Primary ? m_atoms.primary : m_atoms.clipboard;
}

// Null means a selection this program does not deal in; a pointer to an empty optional means one
// it knows but does not hold. Atoms from selection_atom() never give null, so callers passing
// those dereference the result unchecked.
std::optional<OwnedSelection>* SelectionWorker::owned(Atom selection)
{
    if (selection == m_atoms.primary)
        return &m_owned_primary;
    if (selection == m_atoms.clipboard)
        return &m_owned_clipboard;
    return nullptr;
}

std::string SelectionWorker::atom_name(Atom atom)
{
    // None has no name and gives an empty string without asking the server. Xlib's buffer is the
    // caller's to free, hence the copy.
    char* name = atom == None ? nullptr : XGetAtomName(m_connection.display(), atom);
    if (!name)
        return {};
    std::string copy = name;
    XFree(name);
    return copy;
}

Time SelectionWorker::server_time()
{
    // Ownership should carry the server's time, not CurrentTime; a zero-length append
    // to our own window makes the server report it.
    Display* display = m_connection.display();
    XChangeProperty(display, m_window, m_atoms.time_probe, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XPropertyEvent expected {};
    expected.window = m_window;
    expected.atom = m_atoms.time_probe;
    XEvent event;
    // Blocks until the probe's own notice arrives. Other events that come in meanwhile, a
    // transfer's chunks among them, stay queued, which is one reason run() empties the queue
    // before poll().
    XIfEvent(display, &event, is_time_probe, reinterpret_cast<XPointer>(&expected));
    return event.xproperty.time;
}

void SelectionWorker::handle_event(XEvent& event)
{
    switch (event.type) {
    case SelectionRequest: {
        // Stands in for a selection that is not ours, so that its requestor still gets an answer,
        // a refusal, instead of waiting for one.
        static const std::optional<OwnedSelection> nothing;
        auto* held = owned(event.xselectionrequest.selection);
        // Logged before the answer goes out, so a client that has received its data is already in
        // the log that fetched_by() searches.
        if (held && *held)
            note_fetch(event.xselectionrequest, **held);
        answer_selection_request(m_connection.display(), m_atoms, event.xselectionrequest, held ? *held : nothing);
        break;
    }
    case SelectionClear:
        // The notice may be older than an ownership taken since; only the server knows.
        if (auto* held = owned(event.xselectionclear.selection);
            held && XGetSelectionOwner(m_connection.display(), event.xselectionclear.selection) != m_window)
            held->reset();
        break;
    case SelectionNotify:
        if (m_hand_over && event.xselection.selection == m_clipboard_manager
            && event.xselection.target == m_save_targets) {
            // No data comes with this answer: the property alone tells a refusal, None, from a
            // takeover.
            end_hand_over(event.xselection.property == None ? HandOverOutcome::NoManager
                                                            : HandOverOutcome::TakenByManager);
            break;
        }
        // A late answer for a form given up on is not the answer for the one asked now.
        if (m_transfer && event.xselection.requestor == m_window && event.xselection.selection == m_save->selection
            && event.xselection.target == m_transfer->target)
            on_transfer_notify(event.xselection);
        break;
    case PropertyNotify:
        // Our own deletions raise PropertyNotify too, with state PropertyDelete, and must not pass
        // for chunks. Reading m_save here is sound because a transfer exists only while a save
        // does.
        if (m_transfer && m_transfer->incremental && event.xproperty.window == m_window
            && event.xproperty.atom == m_save->property && event.xproperty.state == PropertyNewValue)
            on_transfer_chunk();
        break;
    default:
        break;
    }
}

} // namespace tide::text_inject::x11
