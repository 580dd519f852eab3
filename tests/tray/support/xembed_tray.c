/* A notification area of the old kind (XEmbed system tray), as plain X11 window
 * managers and some panels offer it: it owns the tray selection of screen 0, tells
 * the clients so, and prints "docked 0x<window>" for every icon that asks to dock.
 * It never embeds anything; tests only need to see that icons arrive. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>

#define SYSTEM_TRAY_REQUEST_DOCK 0

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xembed_tray: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    char selection_name[32];
    snprintf(selection_name, sizeof selection_name, "_NET_SYSTEM_TRAY_S%d", screen);
    Atom selection = XInternAtom(display, selection_name, False);
    Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    Atom manager = XInternAtom(display, "MANAGER", False);

    Window tray = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        fprintf(stderr, "xembed_tray: another tray owns %s\n", selection_name);
        return 1;
    }

    XClientMessageEvent announce = {0};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = manager;
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = (long)selection;
    announce.data.l[2] = (long)tray;
    XSendEvent(display, root, False, StructureNotifyMask, (XEvent*)&announce);
    XFlush(display);
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode
            && event.xclient.data.l[1] == SYSTEM_TRAY_REQUEST_DOCK) {
            printf("docked 0x%lx\n", (unsigned long)event.xclient.data.l[2]);
            fflush(stdout);
        }
    }
}
