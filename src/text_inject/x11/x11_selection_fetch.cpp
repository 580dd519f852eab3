#include "text_inject/x11/x11_selection_worker.h"

#include "text_inject/content_targets.h"

#include <X11/Xatom.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

// Fetching what other programs own in a selection: every form for a save, the text alone
// for a reply context, each form transferred whole or in increments, within bounds.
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

} // namespace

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

} // namespace tide::text_inject::x11
