#include "hostra/channel.h"
#include "hostra/event_hub.h"
#include "hostra/main_thread.h"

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
        on_main_thread = on_main_thread && hostra::is_main_thread();
        delivered.emplace_back(callback_id, Json::parse(message_json));
    }
    std::vector<std::pair<std::uint32_t, Json>> delivered;
    bool on_main_thread = true;
};

// Runs the default main context until the expected number of deliveries came.
void run_main_loop_until(const RecordingPage& page, size_t count)
{
    for (int turns = 0; page.delivered.size() < count && turns < 100000; ++turns)
        g_main_context_iteration(nullptr, FALSE);
}

class MainContextOwner : public ::testing::Test {
protected:
    MainContextOwner() { g_main_context_acquire(g_main_context_default()); }
    ~MainContextOwner() override { g_main_context_release(g_main_context_default()); }
};

using EventHubTest = MainContextOwner;
using ChannelTest = MainContextOwner;

TEST_F(EventHubTest, DeliversToEveryListenerOfTheEventOnTheMainThreadInOrder)
{
    RecordingPage page;
    hostra::EventHub hub(page);
    auto first = hub.listen("audio-level", 11);
    hub.listen("audio-level", 12);
    hub.listen("audio-data", 13);

    std::thread capture([&] {
        for (int i = 0; i < 50; ++i)
            hub.emit("audio-level", Json(-i));
    });
    capture.join();
    run_main_loop_until(page, 100);

    ASSERT_EQ(page.delivered.size(), 100u);
    EXPECT_TRUE(page.on_main_thread);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(page.delivered[2 * i].first, 11u);
        EXPECT_EQ(page.delivered[2 * i].second, (Json {{"event", "audio-level"}, {"id", first}, {"payload", -i}}));
        EXPECT_EQ(page.delivered[2 * i + 1].first, 12u);
    }

    page.delivered.clear();
    hub.unlisten("audio-level", first);
    hub.emit("audio-level", nullptr);
    run_main_loop_until(page, 1);
    ASSERT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(page.delivered[0].first, 12u);
}

TEST_F(EventHubTest, AnEventEmittedOnTheMainThreadIsDeliveredBeforeEmitReturns)
{
    RecordingPage page;
    hostra::EventHub hub(page);
    hub.listen("settings:open-requested", 21);

    hub.emit("settings:open-requested", nullptr);

    ASSERT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(page.delivered[0].first, 21u);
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
    EXPECT_EQ(page.delivered[0].second, (Json {{"index", 0}, {"message", {{"state", "Pressed"}}}}));
    EXPECT_EQ(page.delivered[1].second, (Json {{"index", 1}, {"message", {{"state", "Released"}}}}));
    EXPECT_EQ(page.delivered[1].first, 5u);

    for (Json bad : {Json(5), Json {{"__channel__", "5"}}, Json::object()})
        EXPECT_FALSE(hostra::Channel::from_argument(page, bad).ok()) << bad;
}

} // namespace
