/*
 * Follows login links to the page from program arguments, from the arguments of a second launch
 * and from deep-link event payloads. retain_auth_callback_urls picks the links out by prefix, and
 * emit_auth_deep_links logs them with masked tokens but sends them unmasked in a
 * deep-link-received event. The tests that emit create a CapturedLog and a FakeApp of their own,
 * so log lines and events can be compared as complete lists.
 */
#include "lib/login_links.h"

#include "hostra/log.h" // CapturedLog needs it; fake_app.h does not include it
#include "support/fake_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace tide {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CapturedLog;
using testing::EmittedEvent;
using testing::FakeApp;

// The two token values are odd enough to search for: a second-launch test looks for them in the
// log lines.
const std::string k_link = "quillmarch://auth/callback?access_token=acc.ess&refresh_token=ref.resh";
const std::string k_masked_link = "quillmarch://auth/callback?access_token=***&refresh_token=***";

struct RetainCase {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> kept;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const RetainCase& c, std::ostream* os) { *os << c.name; }

class RetainAuthCallbackUrls : public ::testing::TestWithParam<RetainCase> { };

TEST_P(RetainAuthCallbackUrls, KeepsExactlyThePrefixedTextsInOrder)
{
    EXPECT_EQ(retain_auth_callback_urls(GetParam().texts), GetParam().kept);
}

// The prefix is compared byte for byte, with nothing trimmed or lower-cased, so a leading blank or
// "Auth" drops the text. What follows the prefix is not looked at, hence "callbackX" is kept. Kept
// texts stay in input order: a=2 before a=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetainAuthCallbackUrls,
    ::testing::Values(
        RetainCase {"PrefixAlone", {"quillmarch://auth/callback"}, {"quillmarch://auth/callback"}},
        RetainCase {"AnythingAfterThePrefix",
                    {"quillmarch://auth/callbackX", "quillmarch://auth/callback?error=denied"},
                    {"quillmarch://auth/callbackX", "quillmarch://auth/callback?error=denied"}},
        RetainCase {"Capitals", {"QUILLMARCH://auth/callback?x=1", "quillmarch://Auth/callback"}, {}},
        RetainCase {"LeadingBlankOrQuote", {" quillmarch://auth/callback", "\"quillmarch://auth/callback\""}, {}},
        RetainCase {"ShorterThanThePrefix", {"quillmarch://auth/callbac", "", "quillmarch://"}, {}},
        RetainCase {"OtherSchemesAndPaths", {"https://auth/callback", "quillmarch://auth/other"}, {}},
        RetainCase {"TwoLinksAmongOtherArgumentsInOrder",
                    {"/usr/bin/tide", "quillmarch://auth/callback?a=2", "--minimized", "quillmarch://auth/callback?a=1"},
                    {"quillmarch://auth/callback?a=2", "quillmarch://auth/callback?a=1"}}),
    [](const auto& info) { return info.param.name; });

TEST(EmitAuthDeepLinks, WithoutLoginLinksNothingIsLoggedOrSent)
{
    CapturedLog log;
    FakeApp app;
    emit_auth_deep_links(app, {"/usr/bin/tide", "--minimized"});
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_THAT(app.emitter.events(), IsEmpty());
}

TEST(EmitAuthDeepLinks, LogsMaskedAndSendsUnmaskedLinks)
{
    CapturedLog log;
    FakeApp app;
    const std::string second = "quillmarch://auth/callback?error=access_denied";
    emit_auth_deep_links(app, {"/usr/bin/tide", k_link, second});

    EXPECT_THAT(log.lines(), ElementsAre("out: [Hostra] Emitting auth deep link URLs: [\"" + k_masked_link + "\", \"" + second
                                         + "\"]"));
    const auto events = app.emitter.events();
    // Two links travel in one event, as one urls array, and take one log line.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "deep-link-received");
    EXPECT_EQ(hostra::to_compact_text(events[0].payload),
              R"({"urls":["quillmarch://auth/callback?access_token=acc.ess&refresh_token=ref.resh","quillmarch://auth/callback?error=access_denied"]})");
    // held() lists events by position, so 0 is the deep-link event just sent.
    EXPECT_THAT(app.emitter.held(), ElementsAre(0u));
}

TEST(OnSecondInstance, ProgramPathOnlySendsOnlySingleInstance)
{
    CapturedLog log;
    FakeApp app;
    on_second_instance(app, {"/usr/bin/tide"}, "/home/user");

    // The working folder goes into the event but not into the log line.
    EXPECT_THAT(log.lines(), ElementsAre(R"(out: [Hostra] Single instance callback - args: ["/usr/bin/tide"])"));
    EXPECT_THAT(app.emitter.events(),
                ElementsAre(EmittedEvent {"single-instance", hostra::Json::parse(R"({"args":["/usr/bin/tide"],"cwd":"/home/user"})")}));
}

TEST(OnSecondInstance, LoginLinkGoesFirstThenTheWholeLaunchUnmasked)
{
    CapturedLog log;
    FakeApp app;
    on_second_instance(app, {"/usr/bin/tide", k_link, "--extra"}, "/tmp/some \"dir\"");

    EXPECT_THAT(log.lines(),
                ElementsAre("out: [Hostra] Single instance callback - args: [\"/usr/bin/tide\", \"" + k_masked_link
                                + "\", \"--extra\"]",
                            "out: [Hostra] Emitting auth deep link URLs: [\"" + k_masked_link + "\"]"));
    const auto events = app.emitter.events();
    // The link goes out in both events: alone in the first, then again inside the full argument
    // list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "deep-link-received");
    EXPECT_EQ(hostra::to_compact_text(events[0].payload), R"({"urls":[")" + k_link + R"("]})");
    // Only the login link waits for a page that is still loading.
    EXPECT_THAT(app.emitter.held(), ElementsAre(0u));
    EXPECT_EQ(events[1].name, "single-instance");
    EXPECT_EQ(hostra::to_compact_text(events[1].payload),
              R"({"args":["/usr/bin/tide",")" + k_link + R"(","--extra"],"cwd":"/tmp/some \"dir\""})");
    // The exact lines above already pin the masking; this loop states the rule itself, that
    // neither token value reaches the log, and still holds if the wording changes.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("acc.ess"), std::string::npos) << line;
        EXPECT_EQ(line.find("ref.resh"), std::string::npos) << line;
    }
}

TEST(OnSecondInstance, SameLinkTwiceIsSentTwice)
{
    CapturedLog log;
    FakeApp app;
    on_second_instance(app, {"/usr/bin/tide", k_link}, "/");
    on_second_instance(app, {"/usr/bin/tide", k_link}, "/");
    const auto events = app.emitter.events();
    // Two events per launch: the links are at 0 and 2, the whole launches at 1 and 3. Repeats are
    // not filtered out.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "deep-link-received");
    EXPECT_EQ(events[2], events[0]);
}

TEST(OnDeepLinkEvent, ForwardsTheLoginLinksOfAnArrayOfUrls)
{
    CapturedLog log;
    FakeApp app;
    // The web address is a valid URL and does not spoil the array; it is left out because it lacks
    // the prefix.
    on_deep_link_event(app, hostra::Json::array({"https://example.com/", k_link}));
    EXPECT_THAT(app.emitter.events(),
                ElementsAre(EmittedEvent {"deep-link-received", hostra::Json {{"urls", {k_link}}}}));
}

TEST(OnDeepLinkEvent, IgnoresPayloadsThatAreNotArraysOfUrls)
{
    CapturedLog log;
    FakeApp app;
    // An array is taken whole or not at all: a number, or a text that is no URL, makes the good
    // link beside it go unsent too. A bare string and an object with urls are refused as well,
    // although they contain a valid link. Nothing is logged in these cases.
    for (const auto& payload : {hostra::Json(nullptr), hostra::Json(k_link), hostra::Json::array({k_link, 5}),
                                hostra::Json::array({k_link, "not a url"}), hostra::Json {{"urls", {k_link}}}})
        on_deep_link_event(app, payload);
    EXPECT_THAT(app.emitter.events(), IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

} // namespace
} // namespace tide
