#include "text_inject/x11/x11_selection_answer.h"

#include "text_inject/unicode_text.h"

#include <X11/Xatom.h>

#include <array>

namespace tide::text_inject::x11 {

namespace {

// STRING is Latin-1; what it cannot hold becomes '?'.
std::string utf8_to_latin1(std::string_view utf8)
{
    std::string latin1;
    for (char32_t character : decode_utf8(utf8))
        latin1.push_back(character <= 0xFF ? char(character) : '?');
    return latin1;
}

} // namespace

SelectionAtoms SelectionAtoms::intern(const X11Connection& x)
{
    SelectionAtoms atoms;
    atoms.clipboard = x.atom("CLIPBOARD");
    atoms.targets = x.atom("TARGETS");
    atoms.timestamp = x.atom("TIMESTAMP");
    atoms.incr = x.atom("INCR");
    atoms.utf8_string = x.atom("UTF8_STRING");
    atoms.text = x.atom("TEXT");
    atoms.text_plain_utf8 = x.atom("text/plain;charset=utf-8");
    atoms.transfer = x.atom("_TIDE_CLIPBOARD_TRANSFER");
    atoms.time_probe = x.atom("_TIDE_CLIPBOARD_TIME");
    return atoms;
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
    reply.property = None;
    // Clients older than ICCCM 2 name no property: the target's name is used then.
    Atom property = request.property == None ? request.target : request.property;

    auto put = [&](Atom type, int format, const void* data, std::size_t count) {
        XChangeProperty(display, request.requestor, property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), int(count));
        reply.property = property;
    };
    bool serving = request.selection == atoms.clipboard && owned
        && (request.time == CurrentTime || request.time >= owned->since);
    if (serving) {
        if (request.target == atoms.targets) {
            std::array<Atom, 6> targets {atoms.targets,         atoms.timestamp, atoms.utf8_string,
                                         atoms.text_plain_utf8, XA_STRING,       atoms.text};
            put(XA_ATOM, 32, targets.data(), targets.size());
        } else if (request.target == atoms.timestamp) {
            long since = long(owned->since);
            put(XA_INTEGER, 32, &since, 1);
        } else if (request.target == atoms.utf8_string || request.target == atoms.text) {
            put(atoms.utf8_string, 8, owned->text.data(), owned->text.size());
        } else if (request.target == atoms.text_plain_utf8) {
            put(atoms.text_plain_utf8, 8, owned->text.data(), owned->text.size());
        } else if (request.target == XA_STRING) {
            std::string latin1 = utf8_to_latin1(owned->text);
            put(XA_STRING, 8, latin1.data(), latin1.size());
        }
    }
    // A requestor that has gone meanwhile only causes an error on our own connection,
    // which is ignored.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace tide::text_inject::x11
