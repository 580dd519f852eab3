#include "text_inject/x11/x11_selection_worker.h"

#include "text_inject/content_targets.h"

#include "text_inject/x11/x11_client_of.h"

#include <X11/Xatom.h>
#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

namespace {

// An owner that has not answered for a form by then is treated as one that will not.
constexpr auto transfer_time_limit = 1000ms;

// All forms of one selection together: a screenshot in a handful of image formats fits,
// and a backup never holds more memory than this.
constexpr std::size_t all_forms_limit = 64u << 20;

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
};

std::size_t item_size(int format) { return format == 32 ? sizeof(long) : std::size_t(format / 8); }

// Reads at most about `limit` bytes; the property is deleted either way.
std::optional<Property> read_property(Display* display, Window window, Atom atom,
                                      std::size_t limit = std::size_t(-1))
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
        if (data) {
            property.bytes.append(reinterpret_cast<const char*>(data), count * item_size(property.format));
            XFree(data);
        }
        offset += long(count * std::size_t(property.format / 8) / 4);
        if (bytes_after == 0 || count == 0)
            break;
        if (property.bytes.size() >= limit) {
            // Only the size mattered: say that there was more.
            property.bytes.append(1, '\0');
            break;
        }
    }
    XDeleteProperty(display, window, atom);
    return property;
}

std::string mebibytes(std::size_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

std::string size_text(std::size_t bytes)
{
    return bytes >= (1u << 20) ? mebibytes(bytes) : fmt::format("{} KiB", bytes >> 10);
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
    m_clipboard_manager = m_connection.atom("CLIPBOARD_MANAGER");
    m_save_targets = m_connection.atom("SAVE_TARGETS");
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

std::future<SelectionContent> SelectionWorker::read_text(Selection selection, std::size_t limit)
{
    Request request;
    request.kind = Request::Kind::ReadText;
    request.selection = selection;
    request.limit = limit;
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

std::optional<std::chrono::steady_clock::time_point> SelectionWorker::fetched_by(Selection selection, Window window,
                                                                                std::chrono::milliseconds wait)
{
    XID client = client_of(m_connection.display(), window);
    std::unique_lock lock(m_fetch_mutex);
    std::optional<std::chrono::steady_clock::time_point> latest;
    auto look = [&] {
        auto& log = selection == Selection::Primary ? m_fetches.primary : m_fetches.clipboard;
        for (const Fetch& fetch : log) {
            if (fetch.client == client && (!latest || fetch.at > *latest))
                latest = fetch.at;
        }
        return latest.has_value();
    };
    m_fetched.wait_for(lock, wait, look);
    return latest;
}

std::vector<SelectionWorker::Fetch>& SelectionWorker::fetches(Atom selection)
{
    return selection == m_atoms.primary ? m_fetches.primary : m_fetches.clipboard;
}

void SelectionWorker::note_fetch(const XSelectionRequestEvent& request, const OwnedSelection& held)
{
    // Only a form we serve is a fetch: asking for the list, or for a form we do not
    // have (a clipboard watcher polling for a picture), is not.
    bool served = std::any_of(held.forms.begin(), held.forms.end(),
                              [&](const OwnedForm& form) { return form.target == request.target; });
    if (!served)
        return;
    {
        std::lock_guard lock(m_fetch_mutex);
        auto& log = fetches(request.selection);
        XID client = client_of(m_connection.display(), request.requestor);
        auto now = std::chrono::steady_clock::now();
        auto known = std::find_if(log.begin(), log.end(), [&](const Fetch& fetch) { return fetch.client == client; });
        if (known != log.end()) {
            known->at = now;
        } else {
            // A handful of clients fetch one paste; the log only needs the recent ones.
            constexpr std::size_t kept = 32;
            if (log.size() == kept)
                log.erase(log.begin());
            log.push_back({client, now});
        }
    }
    m_fetched.notify_all();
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
        if (m_hand_over) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_hand_over->deadline
                                                                              - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                end_hand_over(HandOverOutcome::NoManager);
                continue;
            }
            timeout_ms = int(left.count()) + 1;
        }
        if (m_transfer) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_transfer->deadline
                                                                              - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                end_transfer(TransferEnd::NoAnswer);
                continue;
            }
            timeout_ms = timeout_ms < 0 ? int(left.count()) + 1 : std::min(timeout_ms, int(left.count()) + 1);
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
    if (m_save)
        m_save->result.set_value({SelectionContent::State::Unreachable, {}, {}, false});
    if (m_hand_over)
        end_hand_over(HandOverOutcome::NoManager);
    std::lock_guard lock(m_requests_mutex);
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
            std::lock_guard lock(m_requests_mutex);
            if (m_requests.empty())
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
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
    char* name = atom == None ? nullptr : XGetAtomName(m_connection.display(), atom);
    if (!name)
        return {};
    std::string copy = name;
    XFree(name);
    return copy;
}

std::size_t SelectionWorker::form_limit()
{
    // A form is served in one property, which one request must be able to carry.
    Display* display = m_connection.display();
    long request_units = XExtendedMaxRequestSize(display);
    if (request_units == 0)
        request_units = XMaxRequestSize(display);
    return std::size_t(request_units) * 4 - 1024;
}

void SelectionWorker::begin_save(Selection which, std::promise<SelectionContent> result)
{
    Display* display = m_connection.display();
    Atom selection = selection_atom(which);
    Window owner = XGetSelectionOwner(display, selection);
    if (owner == None) {
        result.set_value({SelectionContent::State::Empty, {}, {}, false});
        return;
    }
    if (owner == m_window) {
        SelectionContent content {SelectionContent::State::Held, {}, {}, true};
        if (auto& held = *owned(selection)) {
            for (const OwnedForm& form : held->forms)
                content.forms.push_back({atom_name(form.target), atom_name(form.type), form.format, form.data});
        }
        result.set_value(std::move(content));
        return;
    }
    m_save.emplace(Save {
        .result = std::move(result),
        .selection = selection,
        .content = {SelectionContent::State::Held, {}, {}, false},
        .to_fetch = {},
        .listing = true,
        .guessing = false,
        .kept_bytes = 0,
        .deadline = std::chrono::steady_clock::now() + save_time_limit,
        .form_limit = form_limit(),
        .property = m_atoms.transfer,
    });
    request_form(m_atoms.targets);
}

void SelectionWorker::begin_text_read(Selection which, std::size_t limit, std::promise<SelectionContent> result)
{
    Display* display = m_connection.display();
    Atom selection = selection_atom(which);
    Window owner = XGetSelectionOwner(display, selection);
    if (owner == None || owner == m_window) {
        // Our own holdings are read without the server, as a save reads them.
        begin_save(which, std::move(result));
        return;
    }
    m_save.emplace(Save {
        .result = std::move(result),
        .selection = selection,
        .content = {SelectionContent::State::Held, {}, {}, false},
        .to_fetch = {m_atoms.utf8_string},
        .listing = false,
        .guessing = false,
        .kept_bytes = 0,
        .deadline = std::chrono::steady_clock::now() + save_time_limit,
        .form_limit = std::min(limit, form_limit()),
        .property = m_connection.atom(fmt::format("_TIDE_CLIPBOARD_TEXT_{}", m_text_reads++).c_str()),
    });
    fetch_next_or_finish();
}

void SelectionWorker::request_form(Atom target)
{
    Display* display = m_connection.display();
    XDeleteProperty(display, m_window, m_save->property);
    XConvertSelection(display, m_save->selection, target, m_save->property, m_window, CurrentTime);
    XFlush(display);
    // Built whole: clang cannot default-construct a nested struct with member
    // initialisers from inside its enclosing class.
    m_transfer.emplace(Transfer {
        .target = target,
        .deadline = std::min(std::chrono::steady_clock::now() + transfer_time_limit, m_save->deadline),
        .incremental = false,
        .over_limit = false,
        .type = None,
        .format = 8,
        .data = {},
    });
}

void SelectionWorker::on_transfer_notify(const XSelectionEvent& event)
{
    if (event.property == None) {
        end_transfer(TransferEnd::Refused);
        return;
    }
    auto property = read_property(m_connection.display(), m_window, event.property, m_save->form_limit + 1);
    if (!property) {
        end_transfer(TransferEnd::Refused);
        return;
    }
    if (property->type == m_atoms.incr) {
        // Its value is a lower bound of the size: a text read fetches no text surely too
        // large. (A save reads on, so that its owner is free for the next form.)
        if (m_save->property != m_atoms.transfer && property->bytes.size() >= sizeof(long)
            && std::size_t(*reinterpret_cast<const long*>(property->bytes.data())) > m_save->form_limit) {
            m_transfer->over_limit = true;
            end_transfer(TransferEnd::Done);
            return;
        }
        // Deleting the property (done by the read) asks the owner for the first chunk.
        m_transfer->incremental = true;
        m_transfer->deadline = std::min(std::chrono::steady_clock::now() + transfer_time_limit, m_save->deadline);
        return;
    }
    m_transfer->type = property->type;
    m_transfer->format = property->format;
    m_transfer->over_limit = property->bytes.size() > m_save->form_limit;
    if (!m_transfer->over_limit)
        m_transfer->data = std::move(property->bytes);
    end_transfer(TransferEnd::Done);
}

void SelectionWorker::on_transfer_chunk()
{
    auto chunk = read_property(m_connection.display(), m_window, m_save->property, m_save->form_limit + 1);
    if (!chunk) {
        end_transfer(TransferEnd::Refused);
        return;
    }
    if (chunk->bytes.empty()) {
        end_transfer(TransferEnd::Done);
        return;
    }
    m_transfer->type = chunk->type;
    m_transfer->format = chunk->format;
    if (!m_transfer->over_limit && m_transfer->data.size() + chunk->bytes.size() > m_save->form_limit) {
        m_transfer->over_limit = true;
        m_transfer->data.clear();
        m_transfer->data.shrink_to_fit();
        // A text read has what it needs to know; a save takes the rest and drops it, so
        // that the owner is free for the next form.
        if (m_save->property != m_atoms.transfer) {
            end_transfer(TransferEnd::Done);
            return;
        }
    }
    if (!m_transfer->over_limit)
        m_transfer->data += chunk->bytes;
    m_transfer->deadline = std::min(std::chrono::steady_clock::now() + transfer_time_limit, m_save->deadline);
}

void SelectionWorker::end_transfer(TransferEnd end)
{
    Transfer transfer = std::move(*m_transfer);
    m_transfer.reset();
    Save& save = *m_save;

    if (save.listing) {
        save.listing = false;
        if (end == TransferEnd::NoAnswer) {
            // An owner that does not even list its forms cannot be saved at all.
            save.content.state = SelectionContent::State::Unreachable;
        } else if (end == TransferEnd::Done && transfer.type == XA_ATOM && transfer.format == 32) {
            const auto* atoms = reinterpret_cast<const long*>(transfer.data.data());
            std::size_t count = transfer.data.size() / sizeof(long);
            for (std::size_t i = 0; i < count; ++i) {
                Atom target = Atom(atoms[i]);
                std::string name = atom_name(target);
                bool skipped = target == None || !is_content_target(name)
                    || std::find(save.to_fetch.begin(), save.to_fetch.end(), target) != save.to_fetch.end();
                if (!skipped)
                    save.to_fetch.push_back(target);
            }
        } else {
            // Programs older than ICCCM 2 list nothing; text is what they may still give.
            save.guessing = true;
            save.to_fetch = {m_atoms.utf8_string, XA_STRING};
        }
        std::reverse(save.to_fetch.begin(), save.to_fetch.end());
        fetch_next_or_finish();
        return;
    }

    std::string name = atom_name(transfer.target);
    switch (end) {
    case TransferEnd::Done:
        keep_form(transfer);
        break;
    case TransferEnd::Refused:
        if (!save.guessing)
            save.content.not_kept.push_back(fmt::format("{} (refused by its owner)", name));
        break;
    case TransferEnd::NoAnswer:
        save.content.not_kept.push_back(fmt::format("{} (no answer from its owner)", name));
        break;
    }
    if (save.guessing && end == TransferEnd::Done)
        save.to_fetch.clear(); // one text form is all such a program has
    fetch_next_or_finish();
}

void SelectionWorker::keep_form(Transfer& transfer)
{
    Save& save = *m_save;
    std::string name = atom_name(transfer.target);
    if (transfer.over_limit) {
        save.content.not_kept.push_back(fmt::format("{} (over {})", name, size_text(save.form_limit)));
        return;
    }
    if (save.kept_bytes + transfer.data.size() > all_forms_limit) {
        save.content.not_kept.push_back(fmt::format("{} (over {} for all forms)", name, mebibytes(all_forms_limit)));
        return;
    }
    save.kept_bytes += transfer.data.size();
    save.content.forms.push_back({name, atom_name(transfer.type), transfer.format, std::move(transfer.data)});
}

void SelectionWorker::fetch_next_or_finish()
{
    Save& save = *m_save;
    if (save.content.state == SelectionContent::State::Held && !save.to_fetch.empty()) {
        if (std::chrono::steady_clock::now() < save.deadline) {
            Atom next = save.to_fetch.back();
            save.to_fetch.pop_back();
            request_form(next);
            return;
        }
        for (auto target = save.to_fetch.rbegin(); target != save.to_fetch.rend(); ++target)
            save.content.not_kept.push_back(fmt::format("{} (no time left)", atom_name(*target)));
    }
    save.result.set_value(std::move(save.content));
    m_save.reset();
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

std::optional<ClipboardWriteFailure> SelectionWorker::take_ownership(Atom selection, std::vector<OwnedForm> forms)
{
    Display* display = m_connection.display();
    std::size_t limit = form_limit();
    for (const OwnedForm& form : forms) {
        if (form.data.size() > limit)
            return ClipboardWriteFailure::CannotAllocate;
    }
    Time now = server_time();
    XSetSelectionOwner(display, selection, m_window, now);
    if (XGetSelectionOwner(display, selection) != m_window)
        return ClipboardWriteFailure::NotAccepted;
    *owned(selection) = OwnedSelection {std::move(forms), now};
    std::lock_guard lock(m_fetch_mutex);
    fetches(selection).clear();
    return std::nullopt;
}

PutBackOutcome SelectionWorker::put_back_content(Selection which, const SelectionContent& content)
{
    Display* display = m_connection.display();
    Atom selection = selection_atom(which);
    // What the user copied after the paste is theirs: only our own text makes way.
    if (XGetSelectionOwner(display, selection) != m_window || !*owned(selection))
        return PutBackOutcome::TakenMeanwhile;
    if (content.forms.empty()) {
        // It was empty: give up what the paste put there.
        XSetSelectionOwner(display, selection, None, server_time());
        owned(selection)->reset();
        return PutBackOutcome::Restored;
    }
    std::vector<OwnedForm> forms;
    for (const SelectionForm& form : content.forms) {
        forms.push_back({XInternAtom(display, form.target.c_str(), False),
                         XInternAtom(display, form.type.c_str(), False), form.format, form.data});
    }
    return take_ownership(selection, std::move(forms)) ? PutBackOutcome::Failed : PutBackOutcome::Restored;
}

void SelectionWorker::begin_hand_over(std::promise<HandOverOutcome> result)
{
    Display* display = m_connection.display();
    if (XGetSelectionOwner(display, m_atoms.clipboard) != m_window || !m_owned_clipboard) {
        result.set_value(HandOverOutcome::NothingHeld);
        return;
    }
    if (XGetSelectionOwner(display, m_clipboard_manager) == None) {
        result.set_value(HandOverOutcome::NoManager);
        return;
    }
    // The targets to save, as the protocol asks the requestor to list them.
    std::vector<Atom> targets;
    for (const OwnedForm& form : m_owned_clipboard->forms)
        targets.push_back(form.target);
    XChangeProperty(display, m_window, m_save_targets, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), int(targets.size()));
    XConvertSelection(display, m_clipboard_manager, m_save_targets, m_save_targets, m_window, server_time());
    XFlush(display);
    m_hand_over.emplace(HandOver {std::move(result), std::chrono::steady_clock::now() + hand_over_time_limit});
}

void SelectionWorker::end_hand_over(HandOverOutcome outcome)
{
    m_hand_over->result.set_value(outcome);
    m_hand_over.reset();
}

void SelectionWorker::handle_event(XEvent& event)
{
    switch (event.type) {
    case SelectionRequest: {
        static const std::optional<OwnedSelection> nothing;
        auto* held = owned(event.xselectionrequest.selection);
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
        if (m_transfer && m_transfer->incremental && event.xproperty.window == m_window
            && event.xproperty.atom == m_save->property && event.xproperty.state == PropertyNewValue)
            on_transfer_chunk();
        break;
    default:
        break;
    }
}

} // namespace tide::text_inject::x11
