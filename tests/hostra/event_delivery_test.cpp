/*
 * Checks how events and channel messages travel from any thread to the page's callbacks.
 * RecordingPage stands at the end of that path and keeps each callback id with its parsed message.
 * What another thread emits waits in GLib's default main context until a test runs the loop, while
 * an emit on the main thread arrives at once. Held events wait in the hub for the first listener
 * of their name. The last test goes through EventPlugin, to see which ids from the page are
 * accepted.
 */
#include "hostra/channel.h"
#include "hostra/event_hub.h"
#include "hostra/main_thread.h"
#include "hostra/plugins/event_plugin.h"
#include "support/fake_app.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using hostra::Json;

// Records what would reach the page, and on which thread.
class RecordingPage final : public hostra::PageCallbacks {
public:
    void deliver(std::uint32_t callback_id, const std::string& message_json) override
    {
        // Once one delivery has come on another thread this stays false, so a single check at the
        // end covers them all.
        on_main_thread = on_main_thread && hostra::is_main_thread();
        delivered.emplace_back(callback_id, Json::parse(message_json));
    }
    std::vector<std::pair<std::uint32_t, Json>> delivered;
    bool on_main_thread = true;
};

// Runs the default main context until the expected number of deliveries came.
void run_main_loop_until(const RecordingPage& page, size_t count)
{
    // The iterations do not block and their number is limited, so a lost event ends in a failed
    // count and not in a hanging test. The loop stops once count is reached; extra deliveries may
    // still be waiting.
    for (int turns = 0; page.delivered.size() < count && turns < 100000; ++turns)
        g_main_context_iteration(nullptr, FALSE);
}

class MainContextOwner : public ::testing::Test {
protected:
    // Holding the default context makes the test's thread its owner for the whole test. GLib wants
    // the release from the same thread, and both run there.
    MainContextOwner() { g_main_context_acquire(g_main_context_default()); }
    ~MainContextOwner() override { g_main_context_release(g_main_context_default()); }
};

using EventHubTest = MainContextOwner;
using ChannelTest = MainContextOwner;

TEST_F(EventHubTest, DeliversToEveryListenerOfTheEventOnTheMainThreadInOrder)
{
    // Declared before the hub, so it is destroyed after it and the hub never outlives the page it
    // delivers to.
    RecordingPage page;
    hostra::EventHub hub(page);
    auto first = hub.listen("audio-level", 11);
    hub.listen("audio-level", 12);
    hub.listen("audio-data", 13);

    // The thread is joined before the loop runs, so the events have to survive in the queue. Two
    // listeners for 50 events make the 100 deliveries awaited below; the audio-data listener must
    // get none.
    std::thread capture([&] {
        for (int i = 0; i < 50; ++i)
            hub.emit("audio-level", Json(-i));
    });
    capture.join();
    run_main_loop_until(page, 100);

    ASSERT_EQ(page.delivered.size(), 100u);
    EXPECT_TRUE(page.on_main_thread);
    // Deliveries go event by event, not listener by listener: event i is at 2 * i for callback 11
    // and at 2 * i + 1 for callback 12. The payload -i shows that the sending order was kept.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(page.delivered[2 * i].first, 11u);
        EXPECT_EQ(page.delivered[2 * i].second, (Json {{"event", "audio-level"}, {"id", first}, {"payload", -i}}));
        EXPECT_EQ(page.delivered[2 * i + 1].first, 12u);
    }

    page.delivered.clear();
    // The listener is removed by the id that listen() returned, not by its callback id 11.
    hub.unlisten("audio-level", first);
    hub.emit("audio-level", nullptr);
    run_main_loop_until(page, 1);
    ASSERT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(page.delivered[0].first, 12u);
}

// Runs whatever the main context has ready, for a claim that something did not happen.
void drain_main_loop()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

TEST_F(EventHubTest, HeldEventsWaitForTheFirstListenerOfTheirNameAcrossAPageReload)
{
    RecordingPage page;
    hostra::EventHub hub(page);
    hub.listen("deep-link-received", 7);
    hub.clear(); // the page was loaded anew: its listener is gone
    // The plain emit finds no listener and is lost, while the held ones wait, each under its own
    // name.
    std::thread forwarder([&] {
        hub.emit_held("deep-link-received", Json {{"urls", {"first"}}});
        hub.emit("deep-link-received", Json {{"urls", {"not held"}}});
        hub.emit_held("single-instance", Json {{"args", Json::array()}});
        hub.emit_held("deep-link-received", Json {{"urls", {"second"}}});
    });
    forwarder.join();
    drain_main_loop();
    // A listener for another name must not release what is held.
    hub.listen("audio-level", 8);
    drain_main_loop();
    EXPECT_THAT(page.delivered, ::testing::IsEmpty());

    auto id = hub.listen("deep-link-received", 9);
    run_main_loop_until(page, 2);
    // Runs the loop once more after the two expected deliveries, so that a third would be seen by
    // the count below.
    drain_main_loop();

    ASSERT_EQ(page.delivered.size(), 2u);
    EXPECT_EQ(page.delivered[0].first, 9u);
    EXPECT_EQ(page.delivered[0].second, (Json {{"event", "deep-link-received"}, {"id", id}, {"payload", {{"urls", {"first"}}}}}));
    EXPECT_EQ(page.delivered[1].second["payload"], (Json {{"urls", {"second"}}}));

    // Delivered once: a later listener finds nothing held, and one that is there gets a
    // held emit at once.
    page.delivered.clear();
    // Listener 9 is still registered, so the next held emit reaches both 9 and 10.
    hub.listen("deep-link-received", 10);
    drain_main_loop();
    EXPECT_THAT(page.delivered, ::testing::IsEmpty());
    hub.emit_held("deep-link-received", Json {{"urls", {"third"}}});
    run_main_loop_until(page, 2);
    ASSERT_EQ(page.delivered.size(), 2u);
    EXPECT_EQ(page.delivered[0].first, 9u);
    EXPECT_EQ(page.delivered[1].first, 10u);

    // The other name's event is still held for its own first listener.
    page.delivered.clear();
    hub.listen("single-instance", 11);
    run_main_loop_until(page, 1);
    ASSERT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(page.delivered[0].first, 11u);
}

TEST_F(EventHubTest, AnEventEmittedOnTheMainThreadIsDeliveredBeforeEmitReturns)
{
    RecordingPage page;
    hostra::EventHub hub(page);
    hub.listen("settings:open-requested", 21);

    hub.emit("settings:open-requested", nullptr);

    ASSERT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(page.delivered[0].first, 21u);
    // Nothing is left in the queue, so the event was not delivered at once and queued a second
    // time as well. The loop is never run in this test.
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(EventHubTest, HeldAndPlainEventsEmittedOnTheMainThreadArriveInTheirOrder)
{
    // A second launch's login link (held for a page still loading) and then its
    // arguments: the page must see the link first.
    RecordingPage page;
    hostra::EventHub hub(page);
    hub.listen("deep-link-received", 31);
    hub.listen("single-instance", 32);

    // With a listener present, a held emit must go out as directly as a plain one. If it were
    // queued, the arguments emitted after it would overtake the link.
    hub.emit_held("deep-link-received", Json {{"urls", {"link"}}});
    hub.emit("single-instance", Json {{"args", Json::array()}});

    ASSERT_EQ(page.delivered.size(), 2u);
    EXPECT_EQ(page.delivered[0].first, 31u);
    EXPECT_EQ(page.delivered[1].first, 32u);
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(ChannelTest, NumbersMessagesInSendingOrder)
{
    RecordingPage page;
    auto channel = hostra::Channel::from_argument(page, Json {{"__channel__", 5}});
    ASSERT_TRUE(channel.ok());
    (*channel)->send({{"state", "Pressed"}});
    (*channel)->send({{"state", "Released"}});
    run_main_loop_until(page, 2);
    ASSERT_EQ(page.delivered.size(), 2u);
    // Each message is wrapped with a running index from 0, by which the receiver can tell their
    // order.
    EXPECT_EQ(page.delivered[0].second, (Json {{"index", 0}, {"message", {{"state", "Pressed"}}}}));
    EXPECT_EQ(page.delivered[1].second, (Json {{"index", 1}, {"message", {{"state", "Released"}}}}));
    EXPECT_EQ(page.delivered[1].first, 5u);

    // A bare number, an id given as text and an object without the key are all refused.
    for (Json bad : {Json(5), Json {{"__channel__", "5"}}, Json::object()})
        EXPECT_FALSE(hostra::Channel::from_argument(page, bad).ok()) << bad;
}

// Ids travel as JSON numbers; one that a 32-bit id cannot hold must be refused, not
// cut down to another listener's or callback's id.
TEST_F(EventHubTest, ThePageGetsOnlyIdsThatFitInThirtyTwoBits)
{
    struct Case {
        const char* name;
        Json id;
        bool accepted;
    };
    // Cut to 32 bits, 4294967296 and 2 to the power of 63 would both become 0, and -1 would become
    // 4294967295, each of them an id that another listener could have.
    const Case cases[] = {
        {"zero", Json(0), true},
        {"largest", Json(std::uint64_t(UINT32_MAX)), true},
        {"one too many", Json(std::uint64_t(UINT32_MAX) + 1), false},
        {"far too many", Json(std::uint64_t(1) << 63), false},
        {"negative", Json(-1), false},
        {"fraction", Json(1.5), false},
        {"text", Json("7"), false},
    };
    tide::testing::FakeApp app;
    hostra::UrlScope no_scope = [](std::string_view) { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPage page;
        hostra::EventHub hub(page);
        hostra::EventPlugin plugin(hub);
        auto run = [&](std::string_view command, Json args) {
            return plugin.invoke({command, args, app, *app.main_window, page, no_scope});
        };
        auto listened = run("listen", {{"event", "audio-level"}, {"handler", c.id}});
        // The other event name keeps this from removing the audio-level listener just added. It
        // also shows that taking away an unknown listener is no error as long as the id fits.
        EXPECT_EQ(run("unlisten", {{"event", "other"}, {"eventId", c.id}}).ok(), c.accepted);
        ASSERT_EQ(listened.ok(), c.accepted);
        // deliver() calls the listeners directly, so the checks can follow without running the
        // loop.
        hub.deliver("audio-level", Json(1));
        if (!c.accepted) {
            // The message is built only when the check fails, so delivered[0] is not read from an
            // empty list.
            EXPECT_TRUE(page.delivered.empty()) << "a listener was added for callback " << page.delivered[0].first;
            continue;
        }
        // The listener calls back exactly the id it was given.
        ASSERT_EQ(page.delivered.size(), 1u);
        EXPECT_EQ(page.delivered[0].first, c.id.get<std::uint32_t>());
    }
}

} // namespace
