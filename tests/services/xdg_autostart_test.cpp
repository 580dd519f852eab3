/*
 * Exercises the autostart entry from its text to a real launch. The tables cover the quoting of
 * the Exec value and the reading of the on/off state; the other tests let XdgAutostart write,
 * replace and remove entries inside a TempDir and read the result back, in one case by having GLib
 * start the program. Paths go straight to the constructor except in the test of create(), which
 * takes them from environment variables and so has to put those back.
 */
#include "hostra/services/desktop_entry.h"
#include "hostra/services/xdg_autostart.h"
#include "services/temp_dir.h"

#include <gio/gdesktopappinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace hostra {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the caller reads or runs it.
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller rather than as an exception.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Puts a variable back as it was when the test is done with it.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name)
        : m_name(name)
    {
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* value = std::getenv(name))
            m_value = value;
    }
    ~ScopedEnvironment()
    {
        if (m_value)
            setenv(m_name, m_value->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // An empty optional means the variable was not set at all, which the destructor restores with
    // unsetenv; a variable set to an empty text is put back as such.
    std::optional<std::string> m_value;
};

struct ExecCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string value;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class ExecValue : public ::testing::TestWithParam<ExecCase> { };

TEST_P(ExecValue, QuotesEachArgument)
{
    EXPECT_EQ(desktop_entry_exec_value(GetParam().arguments), GetParam().value);
}

// Two layers of escaping are expected. A quote, dollar, backtick or backslash first gets a
// backslash for the quoted argument, and that backslash is then doubled for the key file's string
// value: a"b becomes a\"b and then a\\"b, and a single backslash ends up as four. A newline needs
// the second layer alone, so it is one backslash and an n. A percent sign is doubled so that it
// does not start a field code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecValue,
    ::testing::Values(ExecCase {"Plain", {"/usr/bin/tide", "--minimized"}, R"("/usr/bin/tide" "--minimized")"},
                      ExecCase {"Space", {"/opt/My Apps/tide"}, R"("/opt/My Apps/tide")"},
                      ExecCase {"DoubleQuote", {R"(/a"b)"}, R"("/a\\"b")"},
                      ExecCase {"DollarAndBacktick", {"/a$b`c"}, R"("/a\\$b\\`c")"},
                      ExecCase {"Backslash", {R"(/a\b)"}, R"("/a\\\\b")"},
                      ExecCase {"Percent", {"/100%/x"}, R"("/100%%/x")"},
                      ExecCase {"Newline", {"/a\nb"}, R"("/a\nb")"}),
    [](const auto& info) { return info.param.name; });

// The desktop's own launcher runs the entry: the path with every awkward character still
// reaches the program intact, and so do the arguments.
TEST(XdgAutostartEntry, DesktopLauncherRunsTheProgramWithItsArguments)
{
    TempDir dir;
    // No "%" here, although the entry escapes it: GLib checks that the program exists
    // before it expands "%%", so it would not load such an entry at all.
    const auto program_dir = dir.path() / "odd \"dir\" $HOME `x` back\\slash";
    std::filesystem::create_directories(program_dir);
    const auto program = program_dir / "record-args";
    const auto output = dir.path() / "args.txt";
    // The script writes to a .part file and renames it at the end, so args.txt appears with its
    // full contents and the wait below can go by mere existence.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + output.string() + ".part'\nmv '" + output.string()
                            + ".part' '" + output.string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    XdgAutostart autostart(dir.path() / "autostart" / "com.quillmarch.tide.desktop",
                           {program.string(), "--minimized", "two words"});
    ASSERT_TRUE(autostart.enable().ok());

    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new_from_filename(autostart.entry_path().c_str()), g_object_unref);
    ASSERT_TRUE(info) << "the entry does not load as a desktop entry";
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) << error->message;

    // The launch does not wait for the program to finish, so this polls for up to 100 x 50 ms,
    // about 5 seconds. If no file turns up, the comparison below fails against an empty text.
    for (int i = 0; i < 100 && !std::filesystem::exists(output); ++i)
        std::this_thread::sleep_for(50ms);
    // One line per argument: "two words" on a single line proves that the space did not split it.
    EXPECT_EQ(read_file(output), "--minimized\ntwo words\n");
}

TEST(XdgAutostartEntry, EnableWritesAnEnabledEntryOverAHiddenOne)
{
    TempDir dir;
    XdgAutostart autostart(dir.path() / "autostart" / "com.quillmarch.tide.desktop", {"/usr/bin/tide", "--minimized"});
    write_file(autostart.entry_path(), "[Desktop Entry]\nType=Application\nExec=/old/tide\nHidden=true\n");
    // Confirms the starting point, so that the true result after enable() shows the old
    // Hidden=true was overcome.
    ASSERT_EQ(autostart.is_enabled().value(), false);

    ASSERT_TRUE(autostart.enable().ok());

    EXPECT_EQ(autostart.is_enabled().value(), true);
    const auto text = read_file(autostart.entry_path());
    EXPECT_THAT(text, ::testing::StartsWith("[Desktop Entry]\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nType=Application\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nExec=\"/usr/bin/tide\" \"--minimized\"\n"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Hidden")));
    struct stat info {};
    ASSERT_EQ(stat(autostart.entry_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Nothing left over from the atomic write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart.entry_path().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

struct EntryCase {
    const char* name;
    const char* text;
    bool enabled;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class IsEnabled : public ::testing::TestWithParam<EntryCase> { };

TEST_P(IsEnabled, ReadsTheEntryAsTheSessionWould)
{
    TempDir dir;
    XdgAutostart autostart(dir.path() / "com.quillmarch.tide.desktop", {"/usr/bin/tide"});
    write_file(autostart.entry_path(), GetParam().text);
    auto enabled = autostart.is_enabled();
    // Text that is no key file, or has no [Desktop Entry] group, is still a successful read with
    // the answer false, so this holds for the whole table.
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    EXPECT_EQ(enabled.value(), GetParam().enabled);
}

// Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off on its own. A missing flag
// leaves it on, and so does a value that is not a boolean, as in Hidden=perhaps.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsEnabled,
    ::testing::Values(EntryCase {"Plain", "[Desktop Entry]\nType=Application\nExec=tide\n", true},
                      EntryCase {"Hidden", "[Desktop Entry]\nExec=tide\nHidden=true\n", false},
                      EntryCase {"NotHidden", "[Desktop Entry]\nExec=tide\nHidden=false\n", true},
                      EntryCase {"GnomeDisabled", "[Desktop Entry]\nExec=tide\nX-GNOME-Autostart-enabled=false\n", false},
                      EntryCase {"GnomeEnabled", "[Desktop Entry]\nExec=tide\nX-GNOME-Autostart-enabled=true\n", true},
                      EntryCase {"MalformedFlagIgnored", "[Desktop Entry]\nExec=tide\nHidden=perhaps\n", true},
                      EntryCase {"NotAKeyFile", "this is not a desktop entry\n", false},
                      EntryCase {"OtherGroupOnly", "[Something Else]\nExec=tide\n", false}),
    [](const auto& info) { return info.param.name; });

TEST(XdgAutostartEntry, MissingEntryIsDisabledAndDisablingItIsFine)
{
    TempDir dir;
    XdgAutostart autostart(dir.path() / "autostart" / "com.quillmarch.tide.desktop", {"/usr/bin/tide"});
    EXPECT_EQ(autostart.is_enabled().value(), false);
    // Not even the autostart folder exists here; disable() counts the wanted end state as success.
    EXPECT_TRUE(autostart.disable().ok());
}

TEST(XdgAutostartEntry, FailuresOnDiskAreReported)
{
    TempDir dir;
    // A file where the folder should be: no one, root included, can create the entry.
    write_file(dir.path() / "blocker", "");
    XdgAutostart blocked(dir.path() / "blocker" / "autostart" / "com.quillmarch.tide.desktop", {"/usr/bin/tide"});
    auto enabled = blocked.enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_THAT(enabled.error(), ::testing::StartsWith("Cannot create the folder " + (dir.path() / "blocker").string()));
    // Unlike a missing entry, which reads as false, this path runs through a plain file, so the
    // lookup itself fails.
    EXPECT_FALSE(blocked.is_enabled().ok()) << "the entry's state cannot be known";

    // A folder with something in it where the entry should be: it can be neither
    // replaced nor removed, and it starts nothing.
    const auto entry = dir.path() / "autostart" / "com.quillmarch.tide.desktop";
    // write_file creates the parents, which makes the entry's own path a folder.
    write_file(entry / "inside", "");
    XdgAutostart occupied(entry, {"/usr/bin/tide"});
    auto disabled = occupied.disable();
    ASSERT_FALSE(disabled.ok());
    EXPECT_THAT(disabled.error(), ::testing::StartsWith("Cannot remove " + entry.string()));
    EXPECT_EQ(occupied.is_enabled().value(), false);
    EXPECT_FALSE(occupied.enable().ok());
}

TEST(XdgAutostartCreate, UsesTheConfigFolderAndThisProgram)
{
    TempDir dir;
    // Declared after dir, so both variables are restored before the folder they may point into is
    // deleted.
    const ScopedEnvironment saved_home("HOME");
    const ScopedEnvironment saved_config_home("XDG_CONFIG_HOME");

    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    auto autostart = XdgAutostart::create({"--minimized"});
    ASSERT_TRUE(autostart.ok()) << autostart.error();
    EXPECT_EQ(autostart.value()->entry_path(), dir.path() / "config" / "autostart" / "com.quillmarch.tide.desktop");
    ASSERT_TRUE(autostart.value()->enable().ok());
    // The link names the running executable, here the test binary, which is what create() has to
    // put first in Exec.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_THAT(read_file(autostart.value()->entry_path()),
                ::testing::HasSubstr("\nExec=" + desktop_entry_exec_value(std::vector<std::string> {self, "--minimized"})
                                     + "\n"));

    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    autostart = XdgAutostart::create({"--minimized"});
    ASSERT_TRUE(autostart.ok()) << autostart.error();
    EXPECT_EQ(autostart.value()->entry_path(),
              dir.path() / "home" / ".config" / "autostart" / "com.quillmarch.tide.desktop");
}

} // namespace
} // namespace hostra
