/*
 * Drives text injection end to end on a private X server: text goes in through the injector and is
 * read back from real entry windows. The main fixture builds the services on the X11 desktop,
 * while xclip and xdotool play the user who copies, holds keys and moves the pointer. A paste
 * needs an order of calls: save the focused window, then inject, then allow about two seconds for
 * the earlier clipboard content to return. Further tests question the window system and the
 * keyboard directly, and the last one repeats activation on a bare server.
 */
#include "hostra/log.h"
#include "mouse_hook/x11/x11_mouse_hook.h"
#include "support/fake_app.h"
#include "lib/desktop_text_commands.h"
#include "text_inject/support/inject_now.h"
#include "text_inject/support/desktop_fixture.h"
#include "text_inject/support/x_keyboard_state.h"
#include "text_inject/x11/x11_desktop.h"
#include "text_inject/x11/x11_keyboard.h"
#include "text_inject/x11/x11_window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace tide::text_inject {
namespace {

using namespace std::chrono_literals;
using testing::DesktopFixture;
using testing::eventually;
using testing::PrivateXServer;

std::string clipboard_text() { return testing::run_command({"xclip", "-o", "-selection", "clipboard"}).output; }

void set_clipboard_text_with_xclip(const std::string& text)
{
    // xclip lives on in the background to serve the text, so a caller that depends on it waits
    // until the clipboard answers.
    testing::run_command({"xclip", "-selection", "clipboard"}, text, testing::Output::Discard);
}

// Holds one set of services per test, made once the desktop is up and dropped before the fixture
// itself is destroyed.
class X11DesktopTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before anything connects to the display.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_services = std::make_unique<TextServices>(x11::make_x11_desktop(),
                                                    std::make_shared<mouse_hook::x11::X11MouseHookBackend>());
    }
    // After an early return from SetUp the pointer is still null, and reset does nothing.
    void TearDown() override { m_services.reset(); }

    TextServices& services() { return *m_services; }

    // Reads the window until it holds the text or time is up; answers its last content.
    static std::string wait_for_text(testing::TextEntryWindow& window, const std::string& wanted)
    {
        std::string seen;
        // The assignment inside the condition keeps the text of the last poll, so a failed
        // comparison prints what really arrived.
        eventually([&] { return (seen = window.text()) == wanted; });
        return seen;
    }

private:
    std::unique_ptr<TextServices> m_services;
};

TEST_F(X11DesktopTest, TypingPutsEveryCharacterIntoTheFocusedWindowExactly)
{
    auto& entry = open_window("entry");
    // Covers accented letters, a character above U+FFFF, Chinese, and the control characters Tab
    // and newline.
    const std::string text = "h\u00e9llo w\u00f6rld \U0001F600 \u4e16\u754c\t\n";

    ASSERT_TRUE(testing::inject_now(services().injector, text, "typing").ok());

    EXPECT_EQ(wait_for_text(entry, text), text);
}

TEST_F(X11DesktopTest, TypingManyForeignCharactersArrivesIntactAndTheKeymapIsPutBack)
{
    auto& entry = open_window("entry");
    // These are 25 different characters beyond ASCII; the first Greek and the first Japanese one
    // return at the end, after many others have needed a key.
    const std::string text = "\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc "
                             "\u0391\u0392\u0393 \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 "
                             "\u03b1\u65e5\u00e9\u00c9";

    ASSERT_TRUE(testing::inject_now(services().injector, text, "typing").ok());

    EXPECT_EQ(wait_for_text(entry, text), text);
    EXPECT_TRUE(eventually([] { return !testing::keymap_has_keysym(XK_Greek_alpha) && !testing::keymap_has_keysym(XK_eacute); }));
    EXPECT_TRUE(testing::keymap_has_keysym(XK_a)) << "the layout's own keys stay";
}

TEST_F(X11DesktopTest, PasteGoesToTheSavedWindowAndTheUserTextComesBackTwoSecondsLater)
{
    auto& target = open_window("target");
    // Must run while the target still has the focus; the window opened next takes it away, so the
    // paste has to bring the target back.
    services().focus.save_focused_window();
    auto& elsewhere = open_window("elsewhere");
    set_clipboard_text_with_xclip("previous \u2713 clipboard");
    // The injection backs up whatever the clipboard holds, so the user's text has to be there
    // first.
    ASSERT_TRUE(eventually([] { return clipboard_text() == "previous \u2713 clipboard"; }));

    auto pasted_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::inject_now(services().injector, "Dictated \u2713 paste", "clipboard").ok());
    std::string right_after = clipboard_text();
    // The read counts only if it finished within 1.5 seconds of the start, safely ahead of the
    // restore at two seconds. On a slow machine the check is left out instead of failing by
    // chance.
    bool read_before_restore = std::chrono::steady_clock::now() - pasted_at < 1500ms;

    EXPECT_EQ(testing::active_window(), target.id());
    EXPECT_EQ(wait_for_text(target, "Dictated \u2713 paste"), "Dictated \u2713 paste");
    EXPECT_EQ(elsewhere.text(), "");
    if (read_before_restore) {
        EXPECT_EQ(right_after, "Dictated \u2713 paste");
    }
    // pasted_at was taken before the injection, so the restore falls somewhat after this moment;
    // the three seconds of polling cover the difference.
    std::this_thread::sleep_until(pasted_at + 2000ms);
    EXPECT_TRUE(eventually([] { return clipboard_text() == "previous \u2713 clipboard"; }, 3s));
    // The restore thread ends just after its write; let it go before the server does.
    std::this_thread::sleep_for(200ms);
}

TEST_F(X11DesktopTest, AClipboardHoldingOnlyAPictureHasThePictureBackAfterThePaste)
{
    auto& target = open_window("target");
    services().focus.save_focused_window();
    // The user copied a picture: the clipboard offers it, and no text at all.
    const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR picture bytes", 26);
    auto picture_on_clipboard = [&] {
        return testing::run_command({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}).output == picture;
    };
    testing::run_command({"xclip", "-selection", "clipboard", "-t", "image/png"}, picture, testing::Output::Discard);
    // The wait reads the image/png form, the only one that shows the picture has arrived.
    ASSERT_TRUE(eventually(picture_on_clipboard));
    // Capturing starts just before the injection, so the lines searched below come from this
    // paste.
    testing::CapturedLog log;

    ASSERT_TRUE(testing::inject_now(services().injector, "Dictated", "clipboard").ok());
    EXPECT_EQ(wait_for_text(target, "Dictated"), "Dictated");

    EXPECT_TRUE(eventually(picture_on_clipboard, 5s));
    auto lines = log.lines();
    // The count covers text only: a picture is backed up and still reported as 0 chars.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "out: [TextInject] Backed up clipboard (0 chars)"), lines.end());
    // The picture can be back before the line about it is logged, so the log is polled as well.
    EXPECT_TRUE(eventually([&] {
        auto now = log.lines();
        return std::find(now.begin(), now.end(), "out: [TextInject] Restored original clipboard") != now.end();
    }));
}

TEST_F(X11DesktopTest, HeldSuperAndAltChangeNeitherTypedNorPastedTextAndAreHeldAgainAfterwards)
{
    auto& entry = open_window("entry");
    services().focus.save_focused_window();
    // Left down during injection, these keys would turn the characters sent into shortcuts, so the
    // injector has to lift them and press them again.
    testing::run_command({"xdotool", "keydown", "super", "alt"});
    ASSERT_TRUE(testing::key_held(XK_Super_L) && testing::key_held(XK_Alt_L));

    ASSERT_TRUE(testing::inject_now(services().injector, "Typed Text, 1 & 2!", "typing").ok());
    // Waiting for the typed text first fixes the order in which the window receives the two
    // pieces.
    EXPECT_EQ(wait_for_text(entry, "Typed Text, 1 & 2!"), "Typed Text, 1 & 2!");
    ASSERT_TRUE(testing::inject_now(services().injector, " Pasted too", "clipboard").ok());
    EXPECT_EQ(wait_for_text(entry, "Typed Text, 1 & 2! Pasted too"), "Typed Text, 1 & 2! Pasted too");

    EXPECT_TRUE(eventually([] { return testing::key_held(XK_Super_L) && testing::key_held(XK_Alt_L); }));
    // Held keys belong to the server and not to the xdotool process that pressed them, so they
    // need an explicit release.
    testing::run_command({"xdotool", "keyup", "super", "alt"});
    EXPECT_TRUE(eventually([] { return !testing::key_held(XK_Super_L) && !testing::key_held(XK_Alt_L); }));
    // The paste's restore thread still holds the clipboard; let it end before the server.
    std::this_thread::sleep_for(2200ms);
}

TEST_F(X11DesktopTest, CapsLockChangesNoCaseOfTypedText)
{
    auto& entry = open_window("entry");
    testing::run_command({"xdotool", "key", "Caps_Lock"});
    // Pairs of small and capital letters in plain Latin, accented Latin and Greek would reveal a
    // swapped case; the digit and the sign check that Shift is still right.
    const std::string text = "ab AB \u00e9\u00c9 \u03b1\u0391 1!";

    ASSERT_TRUE(testing::inject_now(services().injector, text, "typing").ok());

    EXPECT_EQ(wait_for_text(entry, text), text);
    // Caps Lock toggles, so a second press turns it off again.
    testing::run_command({"xdotool", "key", "Caps_Lock"});
}

TEST_F(X11DesktopTest, TheCursorPositionFollowsThePointer)
{
    // Coordinates count from zero and X keeps the pointer on the screen, so 1279, 1023 can be
    // reached only if the screen is at least 1280 by 1024.
    for (auto [x, y] : {std::pair {123, 456}, std::pair {0, 0}, std::pair {1279, 1023}}) {
        testing::run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
        EXPECT_EQ(services().focus.get_cursor_position(), (hostra::ScreenPoint {x, y}));
    }
}

TEST_F(X11DesktopTest, TheForegroundWindowIsTheActiveOneAndAClosedOneCannotBeActivated)
{
    auto& first = open_window("first");
    auto& second = open_window("second");
    x11::X11WindowSystem windows;

    EXPECT_EQ(windows.foreground_window(), second.id());
    EXPECT_TRUE(windows.activate(first.id()));
    EXPECT_EQ(testing::active_window(), first.id());
    EXPECT_EQ(windows.foreground_window(), first.id());

    // The id outlives its window: the block below closes the window at its end, and activation
    // must then report failure.
    std::uint64_t closed_id = 0;
    {
        auto gone = testing::TextEntryWindow::open("gone");
        ASSERT_TRUE(gone.ok());
        closed_id = gone->id();
    }
    EXPECT_FALSE(windows.activate(closed_id));
}

// The paste's gesture follows the class, and a save skips our own windows: both read
// from the window the foreground names, or the nearest window above it that says.
TEST_F(X11DesktopTest, AWindowsClassAndWhetherItIsOursAreReadFromItOrAWindowAboveIt)
{
    auto& entry = open_window("entry");
    x11::X11WindowSystem windows;

    auto entry_class = windows.window_class(entry.id());
    ASSERT_TRUE(entry_class.has_value());
    // The class has two parts, an instance and a class name, which differ here only in the first
    // letter, so mixing them up would show.
    EXPECT_EQ(entry_class->instance, "tide_text_entry_window");
    EXPECT_EQ(entry_class->class_name, "Tide_text_entry_window");
    EXPECT_FALSE(windows.is_own_window(entry.id()));

    // A window of this process as the toolkit makes one, with a child that has the focus.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    // The child gets neither property, so both answers about it can only come from its parent.
    Window child = XCreateSimpleWindow(display, own, 0, 0, 5, 5, 0, 0, 0);
    // Xlib reads properties of format 32 as an array of long, whatever the size of long is, so the
    // process id has to be stored in one.
    long pid = getpid();
    XChangeProperty(display, own, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint hint {const_cast<char*>("xterm"), const_cast<char*>("XTerm")};
    XSetClassHint(display, own, &hint);
    // Requests wait in this connection's buffer; without the sync the window system could ask the
    // server before the properties are set.
    XSync(display, False);

    EXPECT_TRUE(windows.is_own_window(child));
    auto child_class = windows.window_class(child);
    ASSERT_TRUE(child_class.has_value());
    EXPECT_EQ(child_class->class_name, "XTerm");

    // Destroying the parent destroys the child too, so the lookups below start from an id that
    // names no window.
    XDestroyWindow(display, own);
    XSync(display, False);
    EXPECT_FALSE(windows.is_own_window(child));
    EXPECT_FALSE(windows.window_class(child).has_value());
    XCloseDisplay(display);
}

TEST_F(X11DesktopTest, AKeyCombinationAnotherProgramGrabbedIsAGlobalShortcut)
{
    // Modifiers go down before the V and come up after it, in reverse order, as a paste sends
    // them.
    const KeyboardEvent ctrl_shift_v[] = {{VK_CONTROL, 0, 0}, {VK_SHIFT, 0, 0}, {VK_V, 0, 0},
                                          {VK_V, 0, KEYEVENTF_KEYUP}, {VK_SHIFT, 0, KEYEVENTF_KEYUP},
                                          {VK_CONTROL, 0, KEYEVENTF_KEYUP}};
    const KeyboardEvent ctrl_v[] = {{VK_CONTROL, 0, 0}, {VK_V, 0, 0}, {VK_V, 0, KEYEVENTF_KEYUP},
                                    {VK_CONTROL, 0, KEYEVENTF_KEYUP}};
    x11::X11Keyboard keyboard;
    // Nobody has grabbed the keys yet, which gives the later positive answer something to differ
    // from.
    EXPECT_FALSE(keyboard.is_global_shortcut(ctrl_shift_v));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    // The look leaves no grab of its own behind: another program can still take it.
    static int grab_error = 0;
    // Xlib's default handler ends the process on an error such as BadAccess, which XGrabKey raises
    // when another client holds the combination.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
        grab_error = error->error_code;
        return 0;
    });
    XGrabKey(display, v, ControlMask | ShiftMask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    // Errors arrive asynchronously. The sync brings them in while the handler is still installed,
    // so it must come before the old one is put back.
    XSync(display, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(grab_error, 0);

    EXPECT_TRUE(keyboard.is_global_shortcut(ctrl_shift_v));
    // A grab counts for its exact modifiers: Control and Shift with V is taken, Control with V is
    // not.
    EXPECT_FALSE(keyboard.is_global_shortcut(ctrl_v));
    XCloseDisplay(display);
}

// Asks for the bare server, so activation has to work without a window manager to carry it out.
class X11WithoutWindowManagerTest : public DesktopFixture {
protected:
    X11WithoutWindowManagerTest() : DesktopFixture(PrivateXServer::WindowManager::Bare) { }
};

TEST_F(X11WithoutWindowManagerTest, ActivationSetsTheInputFocusAndKeysFollowIt)
{
    auto& first = open_window("first");
    auto& second = open_window("second");
    // Made locally, so the services end with the test body, before the fixture goes.
    TextServices services(x11::make_x11_desktop(), std::make_shared<mouse_hook::x11::X11MouseHookBackend>());
    x11::X11WindowSystem windows;

    ASSERT_TRUE(windows.activate(second.id()));
    EXPECT_EQ(windows.foreground_window(), second.id());
    ASSERT_TRUE(testing::inject_now(services.injector, "to the second", "typing").ok());

    ASSERT_TRUE(windows.activate(first.id()));
    EXPECT_EQ(windows.foreground_window(), first.id());
    ASSERT_TRUE(testing::inject_now(services.injector, "to the first", "typing").ok());

    // Both windows are checked together: each must hold its own text and nothing of the other's.
    EXPECT_TRUE(eventually([&] { return first.text() == "to the first" && second.text() == "to the second"; }));
}

} // namespace
} // namespace tide::text_inject
