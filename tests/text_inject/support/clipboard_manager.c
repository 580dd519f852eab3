// A desktop's clipboard manager as the X clipboard-manager protocol has it (what GNOME's
// and Xfce's do): it owns CLIPBOARD_MANAGER; a program that quits while it owns CLIPBOARD
// asks it to convert SAVE_TARGETS, and the manager then copies the clipboard's text and,
// once that program is gone, serves it as the clipboard's new owner.
// Prints "ready" once it owns CLIPBOARD_MANAGER and "saved <hex of the UTF-8 text>" once
// it has copied a clipboard; runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Atom clipboard, targets, utf8_string, save_targets, transfer;

static void answer(Display* display, const XSelectionRequestEvent* request, Atom property)
{
    XSelectionEvent reply = {0};
    reply.type = SelectionNotify;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.time = request->time;
    reply.property = property;
    XSendEvent(display, request->requestor, False, NoEventMask, (XEvent*)&reply);
    XFlush(display);
}

// Fetches the clipboard's text while its owner waits for our answer; NULL when refused.
static unsigned char* fetch_text(Display* display, Window window, unsigned long* length)
{
    XConvertSelection(display, clipboard, utf8_string, transfer, window, CurrentTime);
    XFlush(display);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != SelectionNotify || event.xselection.requestor != window);
    if (event.xselection.property == None)
        return NULL;
    Atom type;
    int format;
    unsigned long after;
    unsigned char* data = NULL;
    XGetWindowProperty(display, window, transfer, 0, 1 << 24, True, AnyPropertyType, &type, &format, length,
                       &after, &data);
    return data;
}

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    targets = XInternAtom(display, "TARGETS", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    save_targets = XInternAtom(display, "SAVE_TARGETS", False);
    transfer = XInternAtom(display, "_TEST_MANAGER_TRANSFER", False);
    Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window)
        return 1;
    printf("ready\n");
    fflush(stdout);

    unsigned char* saved = NULL;
    unsigned long saved_length = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest)
            continue;
        XSelectionRequestEvent request = event.xselectionrequest;
        Atom property = request.property == None ? request.target : request.property;
        if (request.selection == manager && request.target == save_targets) {
            unsigned long length = 0;
            unsigned char* text = fetch_text(display, window, &length);
            if (!text) {
                answer(display, &request, None);
                continue;
            }
            free(saved);
            saved = malloc(length + 1);
            memcpy(saved, text, length);
            saved_length = length;
            XFree(text);
            printf("saved ");
            for (unsigned long i = 0; i < saved_length; ++i)
                printf("%02x", saved[i]);
            printf("\n");
            fflush(stdout);
            XChangeProperty(display, request.requestor, property, XInternAtom(display, "NULL", False), 32,
                            PropModeReplace, NULL, 0);
            answer(display, &request, property);
            // The clipboard is the manager's now, and stays when its last owner is gone.
            XSetSelectionOwner(display, clipboard, window, CurrentTime);
        } else if (request.selection == clipboard && saved && request.target == targets) {
            Atom list[] = {targets, utf8_string};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            (unsigned char*)list, 2);
            answer(display, &request, property);
        } else if (request.selection == clipboard && saved && request.target == utf8_string) {
            XChangeProperty(display, request.requestor, property, utf8_string, 8, PropModeReplace, saved,
                            (int)saved_length);
            answer(display, &request, property);
        } else {
            answer(display, &request, None);
        }
    }
}
