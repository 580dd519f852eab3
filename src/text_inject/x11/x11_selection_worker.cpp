#include "text_inject/x11/x11_selection_worker.h"

#include "text_inject/unicode_text.h"

#include <X11/Xatom.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// An owner that has not answered by then is treated like a clipboard held open by
// another program.
constexpr auto transfer_time_limit = 1000ms;

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
};

std::optional<Property> read_property(Display* display, Window window, Atom atom)
{
    Property property;
    long offset = 0;
    while (true) {
        unsigned char* data = nullptr;
        unsigned long count = 0, bytes_after = 0;
        if (XGetWindowProperty(display, window, atom, offset, 1 << 20, False, AnyPropertyType, &property.type,
                               &property.format, &count, &bytes_after, &data)
            != Success)
            return std::nullopt;
        // Xlib hands format-32 items over as longs.
        std::size_t item_size = property.format == 32 ? sizeof(long) : std::size_t(property.format / 8);
        if (data) {
            property.bytes.append(reinterpret_cast<const char*>(data), count * item_size);
            XFree(data);
        }
        offset += long(count * std::size_t(property.format / 8) / 4);
        if (bytes_after == 0 || count == 0)
            break;
    }
    XDeleteProperty(display, window, atom);
    return property;
}

std::string latin1_to_utf8(std::string_view latin1)
{
    std::u32string characters(latin1.begin(), latin1.end());
    for (char32_t& character : characters)
        character &= 0xFF;
    return encode_utf8(characters);
}

Bool is_time_probe(Display*, XEvent* event, XPointer argument)
{
    auto* expected = reinterpret_cast<XPropertyEvent*>(argument);
    return event->type == PropertyNotify && event->xproperty.window == expected->window
        && event->xproperty.atom == expected->atom;
}

} // namespace

hostra::Result<std::unique_ptr<SelectionWorker>> SelectionWorker::start()
{
    auto connection = X11Connection::open();
    if (!connection)
        return std::move(connection).take_error();
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return hostra::make_error("Cannot create the clipboard thread's wake-up channel");
    Display* display = connection->display();
    Window window = XCreateSimpleWindow(display, connection->root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    std::unique_ptr<SelectionWorker> worker(new SelectionWorker(std::move(*connection), window, wake_fd));
    worker->m_thread = std::thread([raw = worker.get()] { raw->run(); });
    return worker;
}

SelectionWorker::SelectionWorker(X11Connection connection, Window window, int wake_fd)
    : m_connection(std::move(connection))
    , m_window(window)
    , m_wake_fd(wake_fd)
{
    m_atoms = SelectionAtoms::intern(m_connection);
}

SelectionWorker::~SelectionWorker()
{
    {
        std::lock_guard lock(m_requests_mutex);
        m_quit = true;
    }
    std::uint64_t one = 1;
    (void)!write(m_wake_fd, &one, sizeof one);
    m_thread.join();
    close(m_wake_fd);
}

std::future<ClipboardRead> SelectionWorker::read_text()
{
    Request request;
    request.kind = Request::Kind::Read;
    auto result = request.read_result.get_future();
    post(std::move(request));
    return result;
}

std::future<std::optional<ClipboardWriteFailure>> SelectionWorker::write_text(std::string text)
{
    Request request;
    request.kind = Request::Kind::Write;
    request.text = std::move(text);
    auto result = request.write_result.get_future();
    post(std::move(request));
    return result;
}

void SelectionWorker::post(Request request)
{
    {
        std::lock_guard lock(m_requests_mutex);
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
        int timeout_ms = -1;
        if (m_transfer) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_transfer->deadline
                                                                              - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                finish_transfer({ClipboardReadStatus::Unavailable, {}});
                continue;
            }
            timeout_ms = int(left.count()) + 1;
        }
        std::array<pollfd, 2> fds {{{x_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), timeout_ms) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!read(m_wake_fd, &count, sizeof count);
        }
        if (fds[0].revents & (POLLHUP | POLLERR))
            break;
    }

    // Nobody waits in vain: what is still open fails as an unreachable clipboard.
    if (m_transfer)
        finish_transfer({ClipboardReadStatus::Unavailable, {}});
    std::lock_guard lock(m_requests_mutex);
    for (Request& request : m_requests) {
        if (request.kind == Request::Kind::Read)
            request.read_result.set_value({ClipboardReadStatus::Unavailable, {}});
        else
            request.write_result.set_value(ClipboardWriteFailure::CannotOpen);
    }
    m_requests.clear();
}

void SelectionWorker::handle_requests()
{
    // One read at a time; later requests wait so that they keep their order.
    while (!m_transfer) {
        Request request;
        {
            std::lock_guard lock(m_requests_mutex);
            if (m_requests.empty())
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        if (request.kind == Request::Kind::Read)
            begin_read(std::move(request.read_result));
        else
            request.write_result.set_value(take_ownership(std::move(request.text)));
    }
}

void SelectionWorker::begin_read(std::promise<ClipboardRead> result)
{
    Display* display = m_connection.display();
    Window owner = XGetSelectionOwner(display, m_atoms.clipboard);
    if (owner == None) {
        result.set_value({ClipboardReadStatus::NoText, {}});
        return;
    }
    if (owner == m_window) {
        if (m_owned)
            result.set_value({ClipboardReadStatus::Text, m_owned->text});
        else
            result.set_value({ClipboardReadStatus::NoText, {}});
        return;
    }
    XDeleteProperty(display, m_window, m_atoms.transfer);
    XConvertSelection(display, m_atoms.clipboard, m_atoms.utf8_string, m_atoms.transfer, m_window, CurrentTime);
    XFlush(display);
    // Built whole, then stored: clang 14 does not take a nested class with member
    // initialisers as default-constructible in emplace() (fine with GCC and later clang).
    Transfer transfer;
    transfer.result = std::move(result);
    transfer.deadline = std::chrono::steady_clock::now() + transfer_time_limit;
    transfer.type = m_atoms.utf8_string;
    m_transfer = std::move(transfer);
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
    XIfEvent(display, &event, is_time_probe, reinterpret_cast<XPointer>(&expected));
    return event.xproperty.time;
}

std::optional<ClipboardWriteFailure> SelectionWorker::take_ownership(std::string text)
{
    Display* display = m_connection.display();
    // Text is served in one property, which one request must be able to carry.
    long request_units = XExtendedMaxRequestSize(display);
    if (request_units == 0)
        request_units = XMaxRequestSize(display);
    if (text.size() > std::size_t(request_units) * 4 - 1024)
        return ClipboardWriteFailure::CannotAllocate;

    Time now = server_time();
    XSetSelectionOwner(display, m_atoms.clipboard, m_window, now);
    if (XGetSelectionOwner(display, m_atoms.clipboard) != m_window)
        return ClipboardWriteFailure::NotAccepted;
    m_owned = OwnedSelection {std::move(text), now};
    return std::nullopt;
}

void SelectionWorker::handle_event(XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        answer_selection_request(m_connection.display(), m_atoms, event.xselectionrequest, m_owned);
        break;
    case SelectionClear:
        // The notice may be older than an ownership taken since; only the server knows.
        if (event.xselectionclear.selection == m_atoms.clipboard
            && XGetSelectionOwner(m_connection.display(), m_atoms.clipboard) != m_window)
            m_owned.reset();
        break;
    case SelectionNotify:
        if (m_transfer && event.xselection.requestor == m_window && event.xselection.selection == m_atoms.clipboard)
            on_transfer_notify(event.xselection);
        break;
    case PropertyNotify:
        if (m_transfer && m_transfer->incremental && event.xproperty.window == m_window
            && event.xproperty.atom == m_atoms.transfer && event.xproperty.state == PropertyNewValue)
            on_transfer_chunk();
        break;
    default:
        break;
    }
}

void SelectionWorker::on_transfer_notify(const XSelectionEvent& event)
{
    Display* display = m_connection.display();
    if (event.property == None) {
        // Refused: programs older than UTF-8 may still offer Latin-1 text.
        if (m_transfer->type == m_atoms.utf8_string) {
            m_transfer->type = XA_STRING;
            XConvertSelection(display, m_atoms.clipboard, XA_STRING, m_atoms.transfer, m_window, CurrentTime);
            XFlush(display);
            return;
        }
        finish_transfer({ClipboardReadStatus::NoText, {}});
        return;
    }
    auto property = read_property(display, m_window, event.property);
    if (!property) {
        finish_transfer({ClipboardReadStatus::NoText, {}});
        return;
    }
    if (property->type == m_atoms.incr) {
        // Deleting the property (done by the read) asks the owner for the first chunk.
        m_transfer->incremental = true;
        m_transfer->deadline = std::chrono::steady_clock::now() + transfer_time_limit;
        return;
    }
    m_transfer->data = std::move(property->bytes);
    m_transfer->type = property->type;
    finish_transfer({ClipboardReadStatus::Text, {}});
}

void SelectionWorker::on_transfer_chunk()
{
    auto chunk = read_property(m_connection.display(), m_window, m_atoms.transfer);
    if (!chunk) {
        finish_transfer({ClipboardReadStatus::NoText, {}});
        return;
    }
    if (chunk->bytes.empty()) {
        finish_transfer({ClipboardReadStatus::Text, {}});
        return;
    }
    m_transfer->type = chunk->type;
    m_transfer->data += chunk->bytes;
    m_transfer->deadline = std::chrono::steady_clock::now() + transfer_time_limit;
}

void SelectionWorker::finish_transfer(ClipboardRead outcome)
{
    if (outcome.status == ClipboardReadStatus::Text) {
        if (m_transfer->type == XA_STRING)
            outcome.text = latin1_to_utf8(m_transfer->data);
        else if (m_transfer->type == m_atoms.utf8_string || m_transfer->type == m_atoms.text_plain_utf8)
            outcome.text = std::move(m_transfer->data);
        else
            outcome.status = ClipboardReadStatus::NoText;
    }
    m_transfer->result.set_value(std::move(outcome));
    m_transfer.reset();
}

} // namespace tide::text_inject::x11
