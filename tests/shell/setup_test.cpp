/*
 * Runs setup() against a fake application and checks which log lines, window operations and events
 * come out. The Setup fixture supplies collaborators that succeed, and a test swaps in those it
 * wants to behave differently. Slow work leaves setup() through spawn_thread, and the hiding of
 * the window comes back through GLib's default main context, so tests join the threads and then
 * iterate that context before they look at final results. The last test covers a spawner that
 * throws.
 */
#include "lib/setup.h"

#include "hostra/log.h" // CapturedLog needs it; fake_app.h does not include it
#include "support/fake_app.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tide {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CapturedLog;
using testing::EmittedEvent;
using testing::FakeApp;

using StartupLinks = hostra::Result<std::optional<std::vector<std::string>>>;

// The space tells the two routes apart: the raw argument keeps it, while the link from
// startup_deep_links has it as %20. Both mask to the same text, so their log lines are equal.
const std::string k_link = "quillmarch://auth/callback?access_token=a b&refresh_token=r";
const std::string k_link_as_parsed = "quillmarch://auth/callback?access_token=a%20b&refresh_token=r";
const std::string k_masked_link = "quillmarch://auth/callback?access_token=***&refresh_token=***";

auth::AuthState logged_in_as(std::string email)
{
    auth::AuthState state;
    state.user = auth::User {"u1", std::move(email), std::nullopt, std::nullopt};
    return state;
}

// Iterates the default main context, which dispatch_to_main feeds, until `done` holds
// or the time is up.
template <typename Predicate>
bool run_main_loop_until(Predicate done, std::chrono::milliseconds timeout = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds without
    // touching the main loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // FALSE makes the call return at once when nothing is pending; the short sleep then keeps
        // the wait from spinning, and the deadline is still noticed.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Setup : public ::testing::Test {
protected:
    // Every collaborator succeeds; the program was started without arguments.
    SetupCollaborators collaborators()
    {
        SetupCollaborators c;
        // An empty optional means that no links came with the start, which is different from an
        // error.
        c.startup_deep_links = [] { return StartupLinks(std::nullopt); };
        c.listen_deep_link_event = [this](auto listener) { deep_link_listeners.push_back(std::move(listener)); };
        c.load_auth_state = [](hostra::AppHandle&) { return hostra::Result<auth::AuthState>(auth::AuthState {}); };
        c.create_tray = [](hostra::AppHandle&) { return hostra::Result<void>(); };
        c.arguments = {"/usr/bin/tide"};
        // Joinable, so every thread has finished before the fake application goes away.
        c.spawn_thread = [this](std::function<void()> body) { threads.emplace_back(std::move(body)); };
        return c;
    }

    // Waits for the start-up threads and runs what they handed to the main loop.
    void finish_threads()
    {
        // Join first, drain second: a finished thread can post nothing more, so the loop below
        // sees everything these threads handed over.
        for (auto& thread : threads)
            thread.join();
        // TearDown calls this again after tests that already did, and joining a thread a second
        // time would throw.
        threads.clear();
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    void TearDown() override { finish_threads(); }

    std::vector<std::string> lines_from(std::size_t first) const
    {
        // The start is clamped to the size, so asking past the end gives an empty list.
        auto lines = log.lines();
        return {lines.begin() + std::min(first, lines.size()), lines.end()};
    }

    CapturedLog log;
    FakeApp app;
    std::vector<std::thread> threads;
    std::vector<std::function<void(const hostra::Json&)>> deep_link_listeners;
};

TEST_F(Setup, StartedByALoginLinkForwardsItTwiceAndHidesTheWindow)
{
    auto c = collaborators();
    c.startup_deep_links = [] { return StartupLinks(std::vector<std::string> {k_link_as_parsed}); };
    c.load_auth_state = [](hostra::AppHandle&) { return hostra::Result<auth::AuthState>(logged_in_as("a\"b@example.com")); };
    c.arguments = {"/usr/bin/tide", k_link};
    app.main_window->visible = true; // the page showed it early

    setup(app, std::move(c));

    EXPECT_THAT(log.lines(), ElementsAre("out: [Hostra] Setup starting...",
                                         R"(out: [Hostra] User logged in: Some("a\"b@example.com"))",
                                         "out: [Hostra] Startup args: [\"/usr/bin/tide\", \"" + k_masked_link + "\"]",
                                         "out: [Hostra] Setup complete. Press your hotkey to start dictation."));
    // One thread for the hide and one forwarder for each of the two link sources.
    EXPECT_EQ(threads.size(), 3u);

    // The hide reaches the window only through the main loop.
    std::this_thread::sleep_for(250ms);
    // Nothing has iterated the main context yet, so the window is still visible after the wait.
    EXPECT_TRUE(app.main_window->visible);
    EXPECT_THAT(app.emitter.events(), IsEmpty()) << "the links wait 500 ms";
    ASSERT_TRUE(run_main_loop_until([&] { return !app.main_window->visible; }));
    EXPECT_THAT(app.main_window->operations, ElementsAre("hide"));
    // The first four lines are the ones setup() wrote itself, checked above.
    EXPECT_THAT(lines_from(4), ::testing::Contains("out: [Hostra] Window hidden on startup"));

    finish_threads();
    auto events = app.emitter.events();
    ASSERT_EQ(events.size(), 2u);
    // Either forwarder may go first; each carries its own text of the link.
    if (events[0].payload["urls"][0] == k_link)
        std::swap(events[0], events[1]);
    EXPECT_EQ(events[0], (EmittedEvent {"deep-link-received", hostra::Json {{"urls", {k_link_as_parsed}}}}));
    EXPECT_EQ(events[1], (EmittedEvent {"deep-link-received", hostra::Json {{"urls", {k_link}}}}));
    const auto emitting = "out: [Hostra] Emitting auth deep link URLs: [\"" + k_masked_link + "\"]";
    EXPECT_THAT(lines_from(4), ::testing::UnorderedElementsAre("out: [Hostra] Window hidden on startup", emitting, emitting));
}

TEST_F(Setup, EveryFailingStepIsLoggedAndTheNextOneRuns)
{
    auto c = collaborators();
    c.startup_deep_links = [] { return StartupLinks(hostra::make_error("handler broke")); };
    c.load_auth_state = [](hostra::AppHandle&) {
        return hostra::Result<auth::AuthState>(hostra::make_error("auth.json is not JSON"));
    };
    c.create_tray = [](hostra::AppHandle&) { return hostra::Result<void>(hostra::make_error("no status notifier")); };
    // With no window when setup() runs, the hide line is missing from the log below. A window that
    // goes away after setup() still gets its line, as a later test shows.
    app.main_window.reset();

    setup(app, std::move(c));
    finish_threads();

    // A failed auth load is written to out, while the other two failures go to err.
    EXPECT_THAT(log.lines(), ElementsAre("out: [Hostra] Setup starting...",
                                         "err: [Hostra] Failed to read startup deep links: handler broke",
                                         "out: [Hostra] Failed to load auth state: auth.json is not JSON",
                                         "err: [Hostra] Failed to setup tray: no status notifier",
                                         R"(out: [Hostra] Startup args: ["/usr/bin/tide"])",
                                         "out: [Hostra] Setup complete. Press your hotkey to start dictation."));
    EXPECT_THAT(app.emitter.events(), IsEmpty());
}

TEST_F(Setup, WithoutArgumentsOrUserNothingIsForwarded)
{
    setup(app, collaborators());
    EXPECT_EQ(threads.size(), 2u) << "the hide thread and the raw-argument forwarder";
    finish_threads();

    EXPECT_THAT(log.lines(), ElementsAre("out: [Hostra] Setup starting...", "out: [Hostra] No user logged in",
                                         R"(out: [Hostra] Startup args: ["/usr/bin/tide"])",
                                         "out: [Hostra] Setup complete. Press your hotkey to start dictation.",
                                         "out: [Hostra] Window hidden on startup"));
    EXPECT_THAT(app.emitter.events(), IsEmpty());
}

TEST_F(Setup, LoginLinkWithAFurtherArgumentComesOnlyFromTheRawArguments)
{
    auto c = collaborators();
    c.arguments = {"/usr/bin/tide", "--minimized", k_link};
    setup(app, std::move(c));
    finish_threads();

    // startup_deep_links reports no links here, so the single event shows that the raw-argument
    // forwarder finds a link behind another argument.
    EXPECT_THAT(app.emitter.events(),
                ElementsAre(EmittedEvent {"deep-link-received", hostra::Json {{"urls", {k_link}}}}));
}

TEST_F(Setup, HideThatFailsOrFindsNoWindowStillWritesItsLine)
{
    app.main_window->failing_operation = "hide";
    setup(app, collaborators());
    finish_threads();
    // The fake records the attempt even though the operation fails.
    EXPECT_THAT(app.main_window->operations, ElementsAre("hide"));
    EXPECT_EQ(log.lines().back(), "out: [Hostra] Window hidden on startup");

    FakeApp closing_app;
    setup(closing_app, collaborators());
    closing_app.main_window.reset(); // closed before the hide thread acts
    // closing_app lives in this scope, so its threads have to be finished here; TearDown would
    // come too late.
    finish_threads();
    EXPECT_EQ(log.lines().back(), "out: [Hostra] Window hidden on startup");
}

TEST_F(Setup, SubscribesTheDeepLinkEventForLinksThatArriveLater)
{
    setup(app, collaborators());
    ASSERT_EQ(deep_link_listeners.size(), 1u);
    // Calling the captured listener plays the part of a later event. The link is emitted during
    // the call, with no run of the main loop in between.
    deep_link_listeners[0](hostra::Json::array({k_link_as_parsed}));
    EXPECT_THAT(app.emitter.events(),
                ElementsAre(EmittedEvent {"deep-link-received", hostra::Json {{"urls", {k_link_as_parsed}}}}));
}

TEST_F(Setup, DetachedThreadsOfTheDefaultSpawnerDeliverToo)
{
    auto c = collaborators();
    // These threads are not in the fixture's list, so nothing joins them and the wait below goes
    // by results instead: one event and six log lines, four from setup() itself plus the emit line
    // and the hide line.
    c.spawn_thread = SetupCollaborators::spawn_detached_thread;
    c.arguments = {"/usr/bin/tide", k_link};
    setup(app, std::move(c));
    // The forwarder's emit is its last use of the application, so the fake may go once
    // the event is in.
    ASSERT_TRUE(run_main_loop_until([&] { return app.emitter.events().size() == 1 && log.lines().size() == 6; }));
    EXPECT_THAT(app.main_window->operations, ElementsAre("hide"));
}

TEST(SetupDeathTest, ThreadThatCannotStartIsFatal)
{
    // This style starts the test binary afresh for the child instead of only forking, which suits
    // a process that may already have run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        FakeApp app;
        SetupCollaborators c;
        c.startup_deep_links = [] { return StartupLinks(std::nullopt); };
        c.listen_deep_link_event = [](auto) {};
        c.load_auth_state = [](hostra::AppHandle&) { return hostra::Result<auth::AuthState>(auth::AuthState {}); };
        c.create_tray = [](hostra::AppHandle&) { return hostra::Result<void>(); };
        // Throws the same kind of exception as std::thread does when the system cannot start a
        // thread.
        c.spawn_thread = [](std::function<void()>) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        setup(app, std::move(c));
    };
    // run() is executed in the child process alone; the parent compares the exit code and searches
    // the child's stderr for the text.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(101), "failed to spawn thread");
}

} // namespace
} // namespace tide
