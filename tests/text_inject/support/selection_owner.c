// Holds a selection the way an application does after the user copied something in it,
// in several forms at once (text and HTML, an image, file lists...), for the clipboard
// round-trip tests. Usage: tide_selection_owner SELECTION TARGET=FILE...
// Each TARGET (up to the last "=") is served with the bytes of its FILE, typed as the
// target itself. Prints "ready" once it owns the selection and exits when another
// program takes it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Form {
    Atom target;
    unsigned char* data;
    long size;
};

static unsigned char* read_file(const char* path, long* size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    fseek(file, 0, SEEK_END);
    *size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* data = malloc(*size > 0 ? (size_t)*size : 1);
    if (*size > 0 && fread(data, 1, (size_t)*size, file) != (size_t)*size) {
        fclose(file);
        free(data);
        return NULL;
    }
    fclose(file);
    return data;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SELECTION TARGET=FILE...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    Atom selection = XInternAtom(display, argv[1], False);
    Atom targets = XInternAtom(display, "TARGETS", False);
    int count = argc - 2;
    struct Form* forms = calloc((size_t)count, sizeof *forms);
    for (int i = 0; i < count; ++i) {
        char* separator = strrchr(argv[i + 2], '=');
        if (!separator)
            return 2;
        *separator = '\0';
        forms[i].target = XInternAtom(display, argv[i + 2], False);
        forms[i].data = read_file(separator + 1, &forms[i].size);
        if (!forms[i].data)
            return 1;
    }

    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window)
        return 1;
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            break;
        if (event.type != SelectionRequest)
            continue;
        XSelectionRequestEvent* request = &event.xselectionrequest;
        XSelectionEvent reply = {0};
        reply.type = SelectionNotify;
        reply.requestor = request->requestor;
        reply.selection = request->selection;
        reply.target = request->target;
        reply.time = request->time;
        reply.property = None;
        Atom property = request->property == None ? request->target : request->property;
        if (request->target == targets) {
            Atom* list = calloc((size_t)count + 1, sizeof *list);
            list[0] = targets;
            for (int i = 0; i < count; ++i)
                list[i + 1] = forms[i].target;
            XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                            (unsigned char*)list, count + 1);
            free(list);
            reply.property = property;
        } else {
            for (int i = 0; i < count; ++i) {
                if (forms[i].target != request->target)
                    continue;
                XChangeProperty(display, request->requestor, property, forms[i].target, 8, PropModeReplace,
                                forms[i].data, (int)forms[i].size);
                reply.property = property;
            }
        }
        XSendEvent(display, request->requestor, False, NoEventMask, (XEvent*)&reply);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
