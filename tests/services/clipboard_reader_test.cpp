/*
 * Reads the clipboard while a separate process owns it, as happens when the user copies in another
 * program. A helper starts xclip with given content and a given type, and stops it when it goes
 * out of scope. Taking and losing ownership happen in another process, so each test first waits
 * until the X server reports the expected state and only then reads.
 */
#include "hostra/services/gtk/gtk_clipboard_reader.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After GoogleTest: Xlib's None and Bool macros clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

// Passed on to xclip, which needs DISPLAY from it to reach the same X server.
extern char** environ;

namespace hostra {
namespace {

using namespace std::chrono_literals;

// Another application owning the clipboard: xclip serving a file until it is stopped.
class OtherOwner {
public:
    // Returns as soon as the process is started, which may be before it owns the clipboard;
    // callers must wait for the owner before reading.
    OtherOwner(const std::string& content, const char* target)
    {
        // A writable array, because mkstemp puts the generated name in place of the X's.
        char path[] = "/tmp/tide-clipboard-XXXXXX";
        const int fd = mkstemp(path);
        m_file = path;
        EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
        // With -quiet xclip stays in the foreground, so the process started here is the one that
        // owns the clipboard and can be stopped by its id. The target is the type under which the
        // content is offered.
        const char* argv[] = {"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", m_file.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&m_pid, "xclip", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OtherOwner()
    {
        // The id is -1 until a process is started, and kill with -1 would signal every process
        // this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Waiting reaps the child, and it means xclip has ended before its input file is
            // removed.
            waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_file.c_str());
    }

private:
    pid_t m_pid = -1;
    std::string m_file;
};

class ClipboardReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run inside scripts/with-test-session.sh)";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // A connection of the test's own, so that ownership is checked apart from the reader's
        // path through GTK.
        m_display = XOpenDisplay(nullptr);
        ASSERT_TRUE(m_display);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    }
    void TearDown() override
    {
        // GoogleTest calls this even after a skip in SetUp, when no display was opened.
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool has_owner() { return XGetSelectionOwner(m_display, m_clipboard) != None; }

    // Polls up to 100 times with 20 ms between, about 2 seconds in all, then reports whether the
    // wanted state was reached.
    bool wait_for_owner(bool wanted)
    {
        for (int i = 0; i < 100 && has_owner() != wanted; ++i)
            std::this_thread::sleep_for(20ms);
        return has_owner() == wanted;
    }

    // Constructed with the fixture, before SetUp initialises GTK, so its constructor must not
    // depend on GTK being ready.
    GtkClipboardReader reader;

private:
    Display* m_display = nullptr;
    Atom m_clipboard = None;
};

TEST_F(ClipboardReader, ReadsTheTextAnotherApplicationCopied)
{
    OtherOwner owner("Hello from the mail client\nzweite Zeile – ✓", "UTF8_STRING");
    ASSERT_TRUE(wait_for_owner(true));
    auto text = reader.read_text();
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value(), "Hello from the mail client\nzweite Zeile – ✓");
}

TEST_F(ClipboardReader, EmptyClipboardIsAnError)
{
    {
        // Owned once and then given up at the end of the block, so the read below meets a
        // clipboard without an owner whatever was there before.
        OtherOwner owner("x", "UTF8_STRING");
        ASSERT_TRUE(wait_for_owner(true));
    }
    ASSERT_TRUE(wait_for_owner(false)) << "the clipboard still has an owner";
    auto text = reader.read_text();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "The clipboard holds no text");
}

TEST_F(ClipboardReader, ClipboardWithOnlyAnImageIsAnError)
{
    // There is an owner, but it offers no text type; the reader must answer as it does for an
    // empty clipboard.
    OtherOwner owner("\x89PNG\r\n\x1a\n not really an image", "image/png");
    ASSERT_TRUE(wait_for_owner(true));
    auto text = reader.read_text();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "The clipboard holds no text");
}

} // namespace
} // namespace hostra
