// A keyring that never answers (as when it waits for an unlock prompt nobody sees) must
// not hold the caller for longer than the bound. The test runs its own bus, on which the
// Secret Service name is activatable but never appears, so every call to it hangs until
// the bus gives up on the activation.
#include "auth/libsecret/keyring_token_key_source.h"
#include "auth_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tide::testing::TempFolder;
using tide::testing::write_text;

class SilentSecretServiceBus {
public:
    explicit SilentSecretServiceBus(const fs::path& folder)
    {
        write_text(folder / "services" / "org.freedesktop.secrets.service",
                   "[D-BUS Service]\nName=org.freedesktop.secrets\n"
                   // Detached from every stream, so the test's output closes when the test ends.
                   "Exec=/bin/sh -c \"exec /bin/sleep 10 </dev/null >/dev/null 2>&1\"\n");
        write_text(folder / "bus.conf",
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" + folder.string() + "</listen>\n"
                   "  <servicedir>" + (folder / "services").string() + "</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string config = "--config-file=" + (folder / "bus.conf").string();
        char program[] = "dbus-daemon";
        char nofork[] = "--nofork";
        char print_address[] = "--print-address=1";
        char* argv[] = {program, config.data(), nofork, print_address, nullptr};
        if (posix_spawnp(&m_pid, program, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[512] = {};
        ssize_t count = ::read(out[0], line, sizeof line - 1);
        ::close(out[0]);
        if (count > 0)
            m_address.assign(line, std::size_t(count));
        while (!m_address.empty() && m_address.back() == '\n')
            m_address.pop_back();
    }
    ~SilentSecretServiceBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

TEST(KeyringBound, ACallToAKeyringThatNeverAnswersIsCancelledAfterTheBound)
{
    TempFolder temp;
    SilentSecretServiceBus bus(temp.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // This executable holds this one test, so no earlier call has tied libsecret to
    // another bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    tide::auth::KeyringTokenKeySource keyring("bound-test", std::chrono::milliseconds(1000));
    auto started = std::chrono::steady_clock::now();
    auto found = keyring.find_key();
    auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "the keyring did not answer within 1000 ms (is it locked?)");
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

} // namespace
