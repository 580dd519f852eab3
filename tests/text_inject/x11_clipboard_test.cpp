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
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "caf\u00e9 \u2713").has_value());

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

const SelectionForm* find_form(const SelectionContent& content, const std::string& target)
{
    for (const auto& form : content.forms)
        if (form.target == target)
            return &form;
    return nullptr;
}

TEST_F(X11ClipboardTest, SavesEveryFormAnotherProgramOffersAndKnowsItsOwn)
{
    EXPECT_EQ(clipboard->save(Selection::Clipboard).state, SelectionContent::State::Empty);

    const std::string picture("\x89PNG\r\n\x1a\n\0\xff fake picture", 21);
    run_command({"xclip", "-selection", "clipboard", "-t", "image/png"}, picture, Output::Discard);
    ASSERT_TRUE(eventually([&] { return find_form(clipboard->save(Selection::Clipboard), "image/png"); }));
    auto saved = clipboard->save(Selection::Clipboard);
    EXPECT_EQ(saved.state, SelectionContent::State::Held);
    EXPECT_FALSE(saved.ours);
    ASSERT_EQ(saved.forms.size(), 1u);
    EXPECT_EQ(saved.forms[0], (SelectionForm {"image/png", "image/png", 8, picture}));

    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "own").has_value());
    auto own = clipboard->save(Selection::Clipboard);
    EXPECT_TRUE(own.ours);
    ASSERT_NE(find_form(own, "UTF8_STRING"), nullptr);
    EXPECT_EQ(find_form(own, "UTF8_STRING")->data, "own");
}

TEST_F(X11ClipboardTest, PutBackServesEachFormByteForByteAndAnEmptyOneLeavesNoOwner)
{
    const std::string latin1 = "caf\xe9 cr\xe8me";
    const SelectionContent content {SelectionContent::State::Held,
                                    {{"text/html", "text/html", 8, "<b>caf\xc3\xa9</b>"},
                                     {"STRING", "STRING", 8, latin1},
                                     {"image/png", "image/png", 8, std::string("\x89PNG\0\x01", 7)}},
                                    {},
                                    false};
    ASSERT_FALSE(clipboard->put_back(Selection::Clipboard, content).has_value());

    std::istringstream listed(xclip_out("TARGETS"));
    std::vector<std::string> targets;
    for (std::string target; listed >> target;)
        targets.push_back(target);
    EXPECT_THAT(targets, UnorderedElementsAre("TARGETS", "TIMESTAMP", "text/html", "STRING", "image/png"));
    EXPECT_EQ(xclip_out("text/html"), "<b>caf\xc3\xa9</b>");
    EXPECT_EQ(xclip_out("STRING"), latin1);
    EXPECT_EQ(xclip_out("image/png"), std::string("\x89PNG\0\x01", 7));

    ASSERT_FALSE(clipboard->put_back(Selection::Clipboard, {}).has_value());
    EXPECT_EQ(clipboard->save(Selection::Clipboard).state, SelectionContent::State::Empty);
}

TEST_F(X11ClipboardTest, AnEmptyPutBackLeavesWhatAnotherProgramCopiedMeanwhile)
{
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "dictated").has_value());
    run_command({"xclip", "-selection", "clipboard"}, "copied since", Output::Discard);
    ASSERT_TRUE(eventually([] { return xclip_out("UTF8_STRING") == "copied since"; }));

    ASSERT_FALSE(clipboard->put_back(Selection::Clipboard, {}).has_value());

    EXPECT_EQ(xclip_out("UTF8_STRING"), "copied since");
}

TEST_F(X11ClipboardTest, ThePrimarySelectionIsWrittenAndSavedLikeTheClipboard)
{
    ASSERT_FALSE(clipboard->write_text(Selection::Primary, "selected \u2713").has_value());
    EXPECT_EQ(run_command({"xclip", "-o", "-selection", "primary"}).output, "selected \u2713");
    EXPECT_EQ(clipboard->save(Selection::Clipboard).state, SelectionContent::State::Empty);
    EXPECT_TRUE(clipboard->save(Selection::Primary).ours);
}

TEST_F(X11ClipboardTest, SavesAFormLargerThanOneRequestInIncrements)
{
    std::string large;
    for (int i = 0; large.size() < 6'000'000; ++i)
        large += "line " + std::to_string(i) + " \u00e9\n";
    run_command({"xclip", "-selection", "clipboard"}, large, Output::Discard);
    ASSERT_TRUE(eventually([&] { return find_form(clipboard->save(Selection::Clipboard), "UTF8_STRING"); }));

    auto saved = clipboard->save(Selection::Clipboard);
    const SelectionForm* text = find_form(saved, "UTF8_STRING");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->data.size(), large.size());
    EXPECT_TRUE(text->data == large);
}

TEST_F(X11ClipboardTest, KeepsServingUntilAnotherProgramTakesTheClipboard)
{
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "ours").has_value());
    EXPECT_EQ(xclip_out("UTF8_STRING"), "ours");

    run_command({"xclip", "-selection", "clipboard"}, "theirs", Output::Discard);
    ASSERT_TRUE(eventually([] { return xclip_out("UTF8_STRING") == "theirs"; }));
    auto saved = clipboard->save(Selection::Clipboard);
    EXPECT_FALSE(saved.ours);
    ASSERT_NE(find_form(saved, "UTF8_STRING"), nullptr);
    EXPECT_EQ(find_form(saved, "UTF8_STRING")->data, "theirs");
}

} // namespace
} // namespace tide::text_inject
