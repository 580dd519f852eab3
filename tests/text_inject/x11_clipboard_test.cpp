#include "text_inject/support/desktop_fixture.h"
#include "text_inject/x11/x11_clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tide::text_inject {
namespace {

using testing::eventually;
using testing::Output;
using testing::run_command;
using ::testing::UnorderedElementsAre;

std::string xclip_out(const std::string& target)
{
    return run_command({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
}

class X11ClipboardTest : public testing::DesktopFixture {
protected:
    X11ClipboardTest() : DesktopFixture(testing::PrivateXServer::WindowManager::Bare) { }
    // Declared last: its selection thread ends before the server does.
    std::optional<x11::X11Clipboard> clipboard {std::in_place};
};

TEST_F(X11ClipboardTest, WrittenTextIsServedInEveryUsualTextForm)
{
    ASSERT_FALSE(clipboard->write_text("caf\u00e9 \u2713").has_value());

    std::istringstream listed(xclip_out("TARGETS"));
    std::vector<std::string> targets;
    for (std::string target; listed >> target;)
        targets.push_back(target);
    EXPECT_THAT(targets, UnorderedElementsAre("TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8",
                                              "STRING", "TEXT"));
    EXPECT_EQ(xclip_out("UTF8_STRING"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("TEXT"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("STRING"), "caf\xe9 ?");
    EXPECT_EQ(xclip_out("image/png"), "");
}

TEST_F(X11ClipboardTest, ReadsWhatAnotherProgramOwnsAndItsOwnText)
{
    run_command({"xclip", "-selection", "clipboard"}, "from xclip \u2713", Output::Discard);
    ASSERT_TRUE(eventually([&] { return clipboard->read_text().text == "from xclip \u2713"; }));
    EXPECT_EQ(clipboard->read_text().status, ClipboardReadStatus::Text);

    ASSERT_FALSE(clipboard->write_text("own").has_value());
    EXPECT_EQ(clipboard->read_text().text, "own");
}

TEST_F(X11ClipboardTest, AClipboardWithoutTextReadsAsNoText)
{
    auto empty = clipboard->read_text();
    EXPECT_EQ(empty.status, ClipboardReadStatus::NoText);

    run_command({"xclip", "-selection", "clipboard", "-t", "image/png"}, "\x89PNG fake picture", Output::Discard);
    ASSERT_TRUE(eventually([] { return xclip_out("image/png") == "\x89PNG fake picture"; }));
    auto picture = clipboard->read_text();
    EXPECT_EQ(picture.status, ClipboardReadStatus::NoText);
    EXPECT_EQ(picture.text, "");
}

TEST_F(X11ClipboardTest, ReadsTextLargerThanOneRequestInIncrements)
{
    std::string large;
    for (int i = 0; large.size() < 6'000'000; ++i)
        large += "line " + std::to_string(i) + " \u00e9\n";
    run_command({"xclip", "-selection", "clipboard"}, large, Output::Discard);
    ASSERT_TRUE(eventually([&] { return clipboard->read_text().status == ClipboardReadStatus::Text; }));

    auto read = clipboard->read_text();
    EXPECT_EQ(read.text.size(), large.size());
    EXPECT_TRUE(read.text == large);
}

TEST_F(X11ClipboardTest, KeepsServingUntilAnotherProgramTakesTheClipboard)
{
    ASSERT_FALSE(clipboard->write_text("ours").has_value());
    EXPECT_EQ(xclip_out("UTF8_STRING"), "ours");

    run_command({"xclip", "-selection", "clipboard"}, "theirs", Output::Discard);
    ASSERT_TRUE(eventually([] { return xclip_out("UTF8_STRING") == "theirs"; }));
    EXPECT_EQ(clipboard->read_text().text, "theirs");
}

} // namespace
} // namespace tide::text_inject
