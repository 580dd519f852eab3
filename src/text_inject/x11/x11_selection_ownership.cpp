#include "text_inject/x11/x11_selection_worker.h"

#include "text_inject/x11/x11_client_of.h"

#include <X11/Xatom.h>
#include <fmt/format.h>

#include <algorithm>

// What this program holds in a selection: taking it, putting the user's content back,
// noting who fetched it, and handing it to the clipboard manager at quit.
namespace tide::text_inject::x11 {

using namespace std::chrono_literals;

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

} // namespace tide::text_inject::x11
