#include "lib/application.h"

#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    // Several parts talk to the X server from threads of their own (the mouse hook, the
    // clipboard owner); Xlib must know before any connection is opened.
    XInitThreads();
    return tide::run(argc, argv);
}
