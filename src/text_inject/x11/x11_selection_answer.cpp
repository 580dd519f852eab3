/*
 * Turns a text into the forms it is offered in and answers other X clients' conversion requests
 * from such a list. text_forms() pairs each target with a type, a format and its bytes;
 * answer_selection_request() looks the requested target up, writes the data as a property on the
 * requestor's window and then sends a SelectionNotify that names the property. Nothing is
 * remembered between calls: atoms, held forms and ownership time come in as arguments.
 */
#include "text_inject/x11/x11_selection_answer.h"

#include "text_inject/unicode_text.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace tide::text_inject::x11 {

namespace {

// STRING is Latin-1; what it cannot hold becomes '?'.
std::string utf8_to_latin1(std::string_view utf8)
{
    std::string latin1;
    // One byte per code point: "é" is C3 A9 in UTF-8, decodes to U+00E9 and becomes the byte E9,
    // while "€" is U+20AC and becomes '?'.
    for (char32_t character : decode_utf8(utf8))
        latin1.push_back(character <= 0xFF ? char(character) : '?');
    return latin1;
}

// Bytes per item in Xlib's client-side layout, not on the wire: with 64-bit longs a format-32 item
// takes 8 bytes here.
std::size_t item_size(int format) { return format == 32 ? sizeof(long) : std::size_t(format / 8); }

} // namespace

SelectionAtoms SelectionAtoms::intern(const hostra::X11Connection& x)
{
    SelectionAtoms atoms;
    atoms.clipboard = x.atom("CLIPBOARD");
    atoms.primary = XA_PRIMARY;
    atoms.targets = x.atom("TARGETS");
    atoms.timestamp = x.atom("TIMESTAMP");
    atoms.multiple = x.atom("MULTIPLE");
    atoms.incr = x.atom("INCR");
    atoms.utf8_string = x.atom("UTF8_STRING");
    atoms.text = x.atom("TEXT");
    atoms.text_plain_utf8 = x.atom("text/plain;charset=utf-8");
    atoms.password_manager_hint = x.atom("x-kde-passwordManagerHint");
    atoms.transfer = x.atom("_TIDE_CLIPBOARD_TRANSFER");
    atoms.time_probe = x.atom("_TIDE_CLIPBOARD_TIME");
    return atoms;
}

std::vector<OwnedForm> text_forms(const SelectionAtoms& atoms, std::string_view text)
{
    std::string utf8(text);
    return {
        {atoms.utf8_string, atoms.utf8_string, 8, utf8},
        {atoms.text_plain_utf8, atoms.text_plain_utf8, 8, utf8},
        {XA_STRING, XA_STRING, 8, utf8_to_latin1(text)},
        {atoms.text, atoms.utf8_string, 8, utf8},
        // Dictation is private: clipboard managers (Klipper, CopyQ, clipman, parcellite
        // and the others that follow KDE's hint) keep no history entry for it.
        {atoms.password_manager_hint, XA_STRING, 8, "secret"},
    };
}

void answer_selection_request(Display* display, const SelectionAtoms& atoms, const XSelectionRequestEvent& request,
                              const std::optional<OwnedSelection>& owned)
{
    XSelectionEvent reply {};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the requestor it was refused. Only put() replaces it, so each path that writes
    // nothing refuses by itself.
    reply.property = None;
    // Clients older than ICCCM 2 name no property: the target's name is used then.
    Atom property = request.property == None ? request.target : request.property;

    auto put = [&](Atom type, int format, const void* data, std::size_t count) {
        XChangeProperty(display, request.requestor, property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), int(count));
        reply.property = property;
    };
    // A request from before the ownership is not ours to serve: held since 5000, one stamped 4990
    // is refused. CurrentTime is 0 and would fail that comparison, so it is let through
    // separately.
    bool serving = owned && (request.time == CurrentTime || request.time >= owned->since);
    if (serving) {
        if (request.target == atoms.targets) {
            // These two are answered below without a held form, so they are listed first; the
            // search keeps a target from being named twice.
            std::vector<Atom> targets {atoms.targets, atoms.timestamp};
            for (const OwnedForm& form : owned->forms) {
                if (std::find(targets.begin(), targets.end(), form.target) == targets.end())
                    targets.push_back(form.target);
            }
            put(XA_ATOM, 32, targets.data(), targets.size());
        } else if (request.target == atoms.timestamp) {
            long since = long(owned->since);
            put(XA_INTEGER, 32, &since, 1);
        } else {
            auto form = std::find_if(owned->forms.begin(), owned->forms.end(),
                                     [&](const OwnedForm& held) { return held.target == request.target; });
            if (form != owned->forms.end())
                put(form->type, form->format, form->data.data(), form->data.size() / item_size(form->format));
        }
    }
    // A requestor that has gone meanwhile only causes an error on our own connection,
    // which is ignored.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace tide::text_inject::x11
