/*
 * Exchanges X selections between the clipboard class under test and other clients, and checks what
 * each side receives. The tests either write text and fetch it from outside, or let xclip take the
 * selection and look at what save, read_text and put_back make of it. Ownership of a selection
 * changes hands asynchronously, so a test that gives the clipboard to xclip polls until the new
 * owner answers before it goes on. Contents are compared as raw bytes, with samples in UTF-8,
 * Latin-1 and binary.
 */
#include "text_inject/support/desktop_fixture.h"
#include "text_inject/support/selection_requestor.h"
#include "text_inject/x11/x11_clipboard.h"

#include <fmt/format.h>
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
    // The owner converts its content to the target asked for; a target it does not offer comes out
    // here as an empty string.
    return run_command({"xclip", "-o", "-selection", "clipboard", "-t", target}).output;
}

// The clipboard is a member, so it is built after the base class and destroyed before it.
// std::in_place builds it at once, so a test body can use it without checking the optional.
class X11ClipboardTest : public testing::DesktopFixture {
protected:
    X11ClipboardTest() : DesktopFixture(testing::PrivateXServer::WindowManager::Bare) { }
    // Declared last: its selection thread ends before the server does.
    std::optional<x11::X11Clipboard> clipboard {std::in_place};
};

TEST_F(X11ClipboardTest, WrittenTextIsServedInEveryUsualTextForm)
{
    // The result holds a value only on failure, hence the check that it is empty.
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "caf\u00e9 \u2713").has_value());

    std::istringstream listed(xclip_out("TARGETS"));
    std::vector<std::string> targets;
    // xclip prints one target per line and none of these names contains a blank, so splitting at
    // white space recovers them.
    for (std::string target; listed >> target;)
        targets.push_back(target);
    // The hint keeps dictated text out of clipboard managers' histories.
    EXPECT_THAT(targets, UnorderedElementsAre("TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8",
                                              "STRING", "TEXT", "x-kde-passwordManagerHint"));
    EXPECT_EQ(xclip_out("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(xclip_out("UTF8_STRING"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("TEXT"), "caf\u00e9 \u2713");
    EXPECT_EQ(xclip_out("STRING"), "caf\xe9 ?");
    EXPECT_EQ(xclip_out("image/png"), "");
}

// The pointer leads into content.forms, so the content must outlive its use. Null means that no
// form has this target.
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

    // The explicit length carries the string past its zero byte; without it the sample would end
    // after eight bytes.
    const std::string picture("\x89PNG\r\n\x1a\n\0\xff fake picture", 21);
    run_command({"xclip", "-selection", "clipboard", "-t", "image/png"}, picture, Output::Discard);
    // xclip takes the selection from the background, so a single save could still find no owner.
    ASSERT_TRUE(eventually([&] { return find_form(clipboard->save(Selection::Clipboard), "image/png"); }));
    auto saved = clipboard->save(Selection::Clipboard);
    EXPECT_EQ(saved.state, SelectionContent::State::Held);
    EXPECT_FALSE(saved.ours);
    // xclip answers TARGETS too; a count of one shows that this list of forms is not itself saved
    // as a form.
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
    // These bytes are not valid UTF-8, so a conversion on the way in or out would change them.
    const std::string latin1 = "caf\xe9 cr\xe8me";
    const SelectionContent content {SelectionContent::State::Held,
                                    {{"text/html", "text/html", 8, "<b>caf\xc3\xa9</b>"},
                                     {"STRING", "STRING", 8, latin1},
                                     {"image/png", "image/png", 8, std::string("\x89PNG\0\x01", 7)}},
                                    {},
                                    false};
    // Writing first makes the selection ours, which put_back needs: it replaces only content that
    // no other program has taken over.
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "dictated").has_value());
    ASSERT_EQ(clipboard->put_back(Selection::Clipboard, content), PutBackOutcome::Restored);

    std::istringstream listed(xclip_out("TARGETS"));
    std::vector<std::string> targets;
    for (std::string target; listed >> target;)
        targets.push_back(target);
    // The dictated text's own forms and its hint are gone; beside the saved forms only TARGETS and
    // TIMESTAMP are listed.
    EXPECT_THAT(targets, UnorderedElementsAre("TARGETS", "TIMESTAMP", "text/html", "STRING", "image/png"));
    EXPECT_EQ(xclip_out("text/html"), "<b>caf\xc3\xa9</b>");
    EXPECT_EQ(xclip_out("STRING"), latin1);
    // The literal has six written bytes, and length 7 adds its terminator, so a zero byte in the
    // middle and one at the end must both survive.
    EXPECT_EQ(xclip_out("image/png"), std::string("\x89PNG\0\x01", 7));

    // Default content stands for a clipboard that had no owner; restoring it means giving up
    // ownership, not serving an empty text.
    ASSERT_EQ(clipboard->put_back(Selection::Clipboard, {}), PutBackOutcome::Restored);
    EXPECT_EQ(clipboard->save(Selection::Clipboard).state, SelectionContent::State::Empty);
}

TEST_F(X11ClipboardTest, APutBackLeavesWhatAnotherProgramCopiedMeanwhile)
{
    const SelectionContent empty;
    const SelectionContent text {SelectionContent::State::Held, {{"UTF8_STRING", "UTF8_STRING", 8, "old"}}, {}, false};
    // Both backups must lose to the newer copy: one would clear the clipboard, the other would
    // replace its text.
    for (const SelectionContent* backup : {&empty, &text}) {
        SCOPED_TRACE(backup->forms.empty() ? "empty backup" : "text backup");
        ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "dictated").has_value());
        run_command({"xclip", "-selection", "clipboard"}, "copied since", Output::Discard);
        // Before xclip owns the selection it still counts as ours, and put_back would answer
        // Restored.
        ASSERT_TRUE(eventually([] { return xclip_out("UTF8_STRING") == "copied since"; }));

        EXPECT_EQ(clipboard->put_back(Selection::Clipboard, *backup), PutBackOutcome::TakenMeanwhile);

        EXPECT_EQ(xclip_out("UTF8_STRING"), "copied since");
    }
}

TEST_F(X11ClipboardTest, KnowsWhetherTheTargetsApplicationFetchedTheTextSinceItWasWritten)
{
    using namespace std::chrono_literals;
    testing::SelectionRequestor target, other;
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "dictated").has_value());
    EXPECT_FALSE(clipboard->fetched_by(Selection::Clipboard, WindowHandle(target.window()), 0ms));

    // Another program's fetch (a clipboard manager's, say) is not the target's.
    ASSERT_TRUE(other.fetch());
    EXPECT_FALSE(clipboard->fetched_by(Selection::Clipboard, WindowHandle(target.window()), 0ms));

    // Taken ahead of the fetch, so a time left over from anything earlier would fail the
    // comparison below.
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(target.fetch());
    // The wait is an upper bound; with 0ms, as above, the call answers from what is known already.
    auto fetched = clipboard->fetched_by(Selection::Clipboard, WindowHandle(target.window()), 5000ms);
    ASSERT_TRUE(fetched);
    EXPECT_GE(*fetched, before);

    // A new text starts afresh.
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "next").has_value());
    EXPECT_FALSE(clipboard->fetched_by(Selection::Clipboard, WindowHandle(target.window()), 0ms));
}

TEST_F(X11ClipboardTest, ThePrimarySelectionIsWrittenAndSavedLikeTheClipboard)
{
    ASSERT_FALSE(clipboard->write_text(Selection::Primary, "selected \u2713").has_value());
    EXPECT_EQ(run_command({"xclip", "-o", "-selection", "primary"}).output, "selected \u2713");
    // The two selections are held apart: writing Primary gives the clipboard no owner.
    EXPECT_EQ(clipboard->save(Selection::Clipboard).state, SelectionContent::State::Empty);
    EXPECT_TRUE(clipboard->save(Selection::Primary).ours);
}

TEST_F(X11ClipboardTest, SavesAFormLargerThanOneRequestInIncrements)
{
    std::string large;
    // Numbered lines make the parts differ, so a lost, repeated or swapped increment shows in the
    // comparison.
    for (int i = 0; large.size() < 6'000'000; ++i)
        large += "line " + std::to_string(i) + " \u00e9\n";
    run_command({"xclip", "-selection", "clipboard"}, large, Output::Discard);
    ASSERT_TRUE(eventually([&] { return find_form(clipboard->save(Selection::Clipboard), "UTF8_STRING"); }));

    auto saved = clipboard->save(Selection::Clipboard);
    const SelectionForm* text = find_form(saved, "UTF8_STRING");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->data.size(), large.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of six million bytes.
    EXPECT_TRUE(text->data == large);
}

TEST_F(X11ClipboardTest, ATextReadTakesTextUpToItsBoundAndGivesUpOnALargerOne)
{
    std::string large;
    for (int i = 0; large.size() < 6'000'000; ++i)
        large += "line " + std::to_string(i) + "\n";
    struct Case {
        std::string held;
        std::size_t limit;
        bool kept;
    };
    // 512u << 10 is 524,288 bytes, far below the large text, while 8,000,000 lies above it.
    const Case cases[] = {
        {"a short reply", 1000, true},
        {large, 512u << 10, false},
        {large, 8'000'000, true},
        // Twice: a read given up on midway leaves nothing behind for the next one.
        {large, 512u << 10, false},
        {"short again", 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes, bound {}", c.held.size(), c.limit));
        run_command({"xclip", "-selection", "clipboard"}, c.held, Output::Discard);
        // Size is enough to tell the new owner: neighbouring cases either differ in length or hold
        // the same text.
        ASSERT_TRUE(eventually([&] { return xclip_out("UTF8_STRING").size() == c.held.size(); }));

        auto read = clipboard->read_text(Selection::Clipboard, c.limit);

        if (c.kept) {
            ASSERT_NE(find_form(read, "UTF8_STRING"), nullptr);
            EXPECT_TRUE(find_form(read, "UTF8_STRING")->data == c.held);
            EXPECT_EQ(read.forms.size(), 1u);
        } else {
            EXPECT_TRUE(read.forms.empty());
            // A form over the bound is dropped whole, not cut short, and is named here with the
            // bound in KiB.
            EXPECT_THAT(read.not_kept, ::testing::ElementsAre("UTF8_STRING (over 512 KiB)"));
        }
    }
}

TEST_F(X11ClipboardTest, KeepsServingUntilAnotherProgramTakesTheClipboard)
{
    ASSERT_FALSE(clipboard->write_text(Selection::Clipboard, "ours").has_value());
    // One fetch must not end the service, since several programs may ask for the same text.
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
