/*
 * Starts a private Xvfb, points this process's DISPLAY at it and undoes that on destruction. The
 * server reports its chosen display number through a pipe, which start() reads before it touches
 * the environment. Openbox is started after DISPLAY is set, and start() returns only once the
 * window manager has announced itself on the root window.
 */
#include "text_inject/support/private_x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tide::testing {

using namespace std::chrono_literals;

namespace {

std::optional<std::string> read_display_number(int fd)
{
    // Reads byte by byte up to the newline, so "99\n" gives "99". End of file or a read error ends
    // the loop early.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd item {fd, POLLIN, 0};
        // Covers a timeout as well as an interrupted poll; the deadline decides when to give up.
        if (poll(&item, 1, 100) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return number;
        number.push_back(c);
    }
    return std::nullopt;
}

bool window_manager_running(Display* display)
{
    // A window manager that follows the EWMH convention puts this property on the root window.
    // Without it the count stays 0.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &after, &data);
    bool running = data && count == 1;
    if (data)
        XFree(data);
    return running;
}

} // namespace

std::optional<std::string> desktop_session_missing()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "needs a desktop session: DISPLAY is not set (run the tests inside scripts/with-test-session.sh)";
    return std::nullopt;
}

hostra::Result<PrivateXServer> PrivateXServer::start(WindowManager window_manager)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return hostra::make_error("pipe failed");
    auto server = ChildProcess::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                       "+extension", "XInputExtension", "+extension", "XTEST"},
                                      ChildProcess::Pipes::Closed, ready[1]);
    // Our copy of the write end has to go, or a server that died would not show as end of file and
    // the read would last the full 20 seconds.
    close(ready[1]);
    if (!server) {
        close(ready[0]);
        return std::move(server).take_error();
    }
    auto number = read_display_number(ready[0]);
    close(ready[0]);
    if (!number)
        return hostra::make_error("Xvfb did not report its display");

    const char* previous = std::getenv("DISPLAY");
    // From here on an early error return destroys this object, which puts DISPLAY back.
    PrivateXServer started(std::move(*server), ":" + *number, previous ? previous : "");
    setenv("DISPLAY", started.m_display_name.c_str(), 1);

    if (window_manager == WindowManager::Openbox) {
        auto openbox = ChildProcess::spawn({"openbox", "--sm-disable"}, ChildProcess::Pipes::Closed);
        if (!openbox)
            return std::move(openbox).take_error();
        started.m_window_manager.emplace(std::move(*openbox));
        // Connects through the DISPLAY set above.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return hostra::make_error("cannot connect to the private X server");
        bool running = false;
        // Up to 500 rounds of 10 ms, so about 5 seconds.
        for (int i = 0; i < 500 && !running; ++i) {
            running = window_manager_running(display);
            if (!running)
                std::this_thread::sleep_for(10ms);
        }
        XCloseDisplay(display);
        if (!running)
            return hostra::make_error("openbox did not start");
    }
    return started;
}

PrivateXServer::~PrivateXServer()
{
    // An object that was moved from has an empty name and leaves DISPLAY to its successor.
    if (m_display_name.empty())
        return;
    // Ends the window manager while its server still runs; the server goes with the members, after
    // this body.
    m_window_manager.reset();
    if (m_previous_display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", m_previous_display.c_str(), 1);
}

} // namespace tide::testing
