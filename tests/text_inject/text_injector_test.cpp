/*
 * Checks TextInjector against a fake desktop, with no real window, keyboard or clipboard involved.
 * A test prepares the fakes, inserts through inject_now and then compares the keyboard calls, the
 * clipboard, the journal that records the order of effects, and the log lines. A paste leaves a
 * restore waiting on the fake timer, and it runs only when the test lets the timer elapse. Loops
 * over cases mostly build a new desktop, tracker and injector per round, because a saved window or
 * a waiting restore would carry over from one case to the next.
 */
#include "hostra/log.h"
#include "support/fake_app.h"
#include "text_inject/support/fake_desktop.h"
#include "text_inject/support/inject_now.h"
#include "text_inject/text_injector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace tide::text_inject {
namespace {

using testing::CapturedLog;
using testing::FakeDesktop;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The captured lines carry an "out: " prefix; adding it here lets the expectations list the bare
// messages.
std::vector<std::string> stdout_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> result;
    for (const auto& line : lines)
        result.push_back("out: " + line);
    return result;
}

// A Unicode key event has virtual key 0 and carries the UTF-16 unit in the scan field, which is
// why tests read the typed text back from scan.
KeyboardEvent unicode_down(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE}; }
KeyboardEvent unicode_up(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}; }

// Four events, the modifier pressed first and released last, so that V goes down and up while
// Control is held.
const std::vector<KeyboardEvent> ctrl_v {
    {VK_CONTROL, 0, 0}, {VK_V, 0, 0}, {VK_V, 0, KEYEVENTF_KEYUP}, {VK_CONTROL, 0, KEYEVENTF_KEYUP}};

class TextInjectorTest : public ::testing::Test {
protected:
    // Replaces the clipboard's content directly, as a copy by the user would, without going
    // through the injector.
    void use_user_clipboard(std::string text)
    {
        fake.clipboard->content = testing::FakeClipboard::text_content(std::move(text));
    }

    // The order of these members matters: the tracker is built from the fake's windows and the
    // injector from both, so each has to exist before the next and is destroyed after it.
    FakeDesktop fake;
    FocusTracker focus {fake.windows, fake.sleeper};
    TextInjector injector {fake.desktop(), focus};
    CapturedLog log;
};

struct MethodCase {
    std::string method;
    bool types;
};

// The comparison is exact: another case, a trailing space or an empty method all fall through to
// pasting.
TEST_F(TextInjectorTest, OnlyTheExactMethodTypingTypesEveryOtherValuePastes)
{
    const MethodCase cases[] = {
        {"typing", true}, {"Typing", false}, {"TYPING", false}, {"typing ", false}, {"", false}, {"clipboard", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("method \"" + c.method + "\"");
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);

        ASSERT_TRUE(testing::inject_now(subject, "hi", c.method).ok());

        if (c.types) {
            // Typing "hi" takes one keyboard call per letter and leaves the clipboard as empty as
            // it was.
            EXPECT_EQ(desktop.keyboard->calls.size(), 2u);
            EXPECT_EQ(desktop.clipboard->content.state, SelectionContent::State::Empty);
        } else {
            // Pasting takes a single call with the whole gesture, whatever the length of the text.
            EXPECT_THAT(desktop.keyboard->calls, ElementsAre(ctrl_v));
            EXPECT_EQ(desktop.clipboard->text(), "hi");
        }
    }
}

TEST_F(TextInjectorTest, BlankTextIsSkippedWithEitherMethodAndTouchesNothing)
{
    // The number is the length the log reports, counted in characters: the last text is 8 bytes of
    // UTF-8 but 3 characters. Its ideographic space, line separator and no-break space count as
    // blank too.
    const std::pair<const char*, int> texts[] = {{"", 0}, {"   ", 3}, {" \n\t\r\n ", 6}, {"\u3000\u2028\u00a0", 3}};
    for (const auto& [text, length] : texts) {
        for (const char* method : {"typing", "clipboard"}) {
            SCOPED_TRACE(std::string("method ") + method);
            FakeDesktop desktop;
            FocusTracker tracker(desktop.windows, desktop.sleeper);
            TextInjector subject(desktop.desktop(), tracker);
            desktop.clipboard->content = testing::FakeClipboard::text_content("kept");
            CapturedLog captured;

            ASSERT_TRUE(testing::inject_now(subject, text, method).ok());

            auto count = std::to_string(length);
            EXPECT_EQ(captured.lines(),
                      stdout_lines({"[TextInject] inject_text called with " + count + " chars, method: " + method,
                                    "[TextInject] Empty text, skipping injection"}));
            // An empty journal shows that the check comes before any effect: the clipboard is not
            // even read, and no focus change is tried.
            EXPECT_THAT(desktop.journal->entries(), IsEmpty());
            EXPECT_EQ(desktop.clipboard->text(), "kept");
        }
    }
}

// Each letter goes out as its own call followed by a 2 ms pause, so the typing can stop between
// letters. Watching for the user's keys begins before the first letter is sent.
TEST_F(TextInjectorTest, TypingThreeLettersSendsOneCallOfTwoEventsPerLetter)
{
    ASSERT_TRUE(testing::inject_now(injector, "abc", "typing").ok());

    EXPECT_THAT(fake.keyboard->calls, ElementsAre(ElementsAre(unicode_down('a'), unicode_up('a')),
                                                  ElementsAre(unicode_down('b'), unicode_up('b')),
                                                  ElementsAre(unicode_down('c'), unicode_up('c'))));
    EXPECT_THAT(fake.journal->entries(),
                ElementsAre("watch_user_keys", "send_input 2", "sleep 2", "send_input 2", "sleep 2", "send_input 2",
                            "sleep 2"));
    // A missing saved window gives a warning only; the text is still typed. With 3 characters the
    // single progress line is the final one.
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 3 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 3 chars",
                                         "[TextInject] Warning: No previous window saved",
                                         "[TextInject] Typed 3 of 3 characters",
                                         "[TextInject] Finished typing 3 characters"}));
}

// A key of the user's (the hotkey, Escape) during the typing would mix with the typed
// keys: the typing stops between two characters, what landed is the text's start, and
// the rest waits on the clipboard with the answer saying so.
TEST_F(TextInjectorTest, AKeyTheUserPressesStopsTheTypingAtACharacterAndTheRestWaitsOnTheClipboard)
{
    // pressed_after is how many characters have been sent when the user's key shows up; rest is
    // what must then be on the clipboard.
    struct Case {
        std::size_t pressed_after;
        std::size_t typed;
        std::string rest;
    };
    // The text has 6 characters: a, b, a space, the emoji, d and é. A key after 4 leaves "dé", so
    // the emoji counts as one character although it takes two UTF-16 units. A key after 0 stops
    // the typing before anything is sent, and the whole text is left.
    for (const Case& c : {Case {0, 0, "ab \U0001F600d\u00e9"}, Case {2, 2, " \U0001F600d\u00e9"},
                          Case {4, 4, "d\u00e9"}, Case {5, 5, "\u00e9"}}) {
        SCOPED_TRACE(c.pressed_after);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
        // The fake asks this with the number of calls sent so far. Using >= keeps the key reported
        // from the threshold on, so the result does not depend on being asked at one exact count.
        desktop.keyboard->user_key = [&](std::size_t sent) { return sent >= c.pressed_after; };
        CapturedLog captured;

        auto outcome = testing::inject_now(subject, "ab \U0001F600d\u00e9", "typing");

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Typing stopped at a key press");
        EXPECT_EQ(desktop.keyboard->calls.size(), c.typed);
        // Only the untyped part is here. It replaced "user text", and the check below that no
        // timer is pending shows that nothing will later overwrite it.
        EXPECT_EQ(desktop.clipboard->text(), c.rest);
        EXPECT_EQ(desktop.timer->pending(), 0u);
        auto lines = captured.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            fmt::format("out: [TextInject] Typing stopped at a key press after {} of 6 characters",
                                        c.typed)),
                  lines.end());
    }
}

// The keys of another insertion, or its focus change, would land inside the text still
// being typed: that insertion waits on the clipboard, and the typing goes on whole.
TEST_F(TextInjectorTest, AnInsertionWhileATextIsTypedIsLeftOnTheClipboard)
{
    // Two signals fix the interleaving without sleeps: typing_held tells the test that the typing
    // is under way, second_tried lets it go on after the other insertions were refused.
    std::promise<void> typing_held, second_tried;
    auto tried = second_tried.get_future().share();
    fake.keyboard->user_key = [&typing_held, tried](std::size_t sent) {
        // Holds the typing after the first letter. The condition has to match just once, since
        // setting the same promise a second time would throw.
        if (sent == 1) {
            typing_held.set_value();
            tried.wait();
        }
        return false;
    };
    // Needs a thread of its own, because inject_now blocks until the typing is answered, and that
    // cannot happen before second_tried is set below.
    auto first = std::async(std::launch::async, [&] { return testing::inject_now(injector, "abc", "typing"); });
    ASSERT_EQ(typing_held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Either method is refused while the typing is held. The second refusal also replaces the text
    // the first one left on the clipboard.
    for (const char* method : {"clipboard", "typing"}) {
        SCOPED_TRACE(method);
        auto second = testing::inject_now(injector, fmt::format("second by {}", method), method);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "An earlier text is still being typed");
        EXPECT_EQ(fake.clipboard->text(), fmt::format("second by {}", method));
    }
    second_tried.set_value();

    auto typed = first.get();
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ(*typed, InsertionOutcome::Typed);
    // Three calls for "abc" show that the refused insertions sent no keys. The insertion after it
    // shows that the injector accepts work again once the typing has ended.
    EXPECT_EQ(fake.keyboard->calls.size(), 3u);
    ASSERT_TRUE(testing::inject_now(injector, "after", "typing").ok());
}

// A line comes after each full ten characters and one at the end, without a duplicate when the two
// coincide: 20 gives 10 and 20, not 20 twice, while 25 gives 10, 20 and 25. A text shorter than
// ten gets just the final line.
TEST_F(TextInjectorTest, TypingReportsProgressEveryTenCharactersAndAtTheEnd)
{
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {25, {10, 20, 25}}, {20, {10, 20}}, {11, {10, 11}}, {9, {9}}, {1, {1}},
    };
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        CapturedLog captured;
        // The shared injector can be used again in each round because inject_now returns only
        // after the typing has been answered.
        ASSERT_TRUE(testing::inject_now(injector, std::string(length, 'x'), "typing").ok());
        std::vector<std::string> progress;
        for (const auto& line : captured.lines()) {
            if (line.find("Typed ") != std::string::npos)
                progress.push_back(line);
        }
        std::vector<std::string> wanted;
        for (std::size_t typed : expected)
            wanted.push_back(fmt::format("out: [TextInject] Typed {} of {} characters", typed, length));
        EXPECT_EQ(progress, wanted);
    }
}

// U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit 0xD83D and its lower
// ten, 0x200, give 0xDE00.
TEST_F(TextInjectorTest, TypingSendsEachUtf16UnitSoACharacterAboveTheBmpIsASurrogatePair)
{
    ASSERT_TRUE(testing::inject_now(injector, "\u00e9\U0001F600", "typing").ok());

    // Both halves of the pair travel in one call of four events, so a stop between calls cannot
    // leave half a character in the target. The é is two bytes in UTF-8 but a single unit here.
    EXPECT_THAT(fake.keyboard->calls,
                ElementsAre(ElementsAre(unicode_down(0x00E9), unicode_up(0x00E9)),
                            ElementsAre(unicode_down(0xD83D), unicode_up(0xD83D), unicode_down(0xDE00),
                                        unicode_up(0xDE00))));
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 2 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 2 chars",
                                         "[TextInject] Warning: No previous window saved",
                                         "[TextInject] Typed 2 of 2 characters",
                                         "[TextInject] Finished typing 2 characters"}));
}

// Blank text is skipped as a whole, yet text with something in it is not trimmed: the space in
// front and the tab and line feed at the end are typed as keys.
TEST_F(TextInjectorTest, TypingKeepsTheTextsOwnLeadingAndTrailingWhiteSpace)
{
    ASSERT_TRUE(testing::inject_now(injector, " a\t\n", "typing").ok());

    std::vector<std::uint16_t> units;
    // The first event of a call is enough here, since these characters take one unit each.
    for (const auto& call : fake.keyboard->calls)
        units.push_back(call.front().scan);
    EXPECT_THAT(units, ElementsAre(' ', 'a', '\t', '\n'));
}

TEST_F(TextInjectorTest, APartlyInsertedCharacterIsAWarningAndTypingGoesOn)
{
    // Makes the fake report one inserted event for "b", out of 2, and for the emoji, out of 4.
    fake.keyboard->inserted_count = [](std::span<const KeyboardEvent> events) -> std::size_t {
        return events.front().scan == 'b' || events.front().scan == 0xD83D ? 1 : events.size();
    };

    ASSERT_TRUE(testing::inject_now(injector, "ab\U0001F600c", "typing").ok());

    // Four calls for four characters: a short count is not retried, which could double a
    // character. The insertion still succeeds, unlike a paste, where a short count fails it.
    EXPECT_EQ(fake.keyboard->calls.size(), 4u);
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 4 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 4 chars",
                                         "[TextInject] Warning: No previous window saved",
                                         "[TextInject] Warning: Only sent 1 events for character 'b'",
                                         "[TextInject] Warning: Only sent 1 events for character '\U0001F600'",
                                         "[TextInject] Typed 4 of 4 characters",
                                         "[TextInject] Finished typing 4 characters"}));
}

TEST_F(TextInjectorTest, PasteBacksUpRestoresFocusPastesAndPutsTheUserTextBackTwoSecondsLater)
{
    use_user_clipboard("xyz");
    // The saved window is 0x1a2b, then the focus moves on to 0x999, so a paste without a focus
    // change would reach the wrong window. Clearing the journal drops the entries of this setup.
    fake.windows->foreground = 0x1a2b;
    focus.save_focused_window();
    fake.windows->foreground = 0x999;
    fake.journal->clear();

    ASSERT_TRUE(testing::inject_now(injector, "Hello there", "clipboard").ok());

    // The order is the point. The user's content is read before it is overwritten, the focus
    // returns before any key is sent, and the text is on the clipboard before Ctrl+V asks the
    // target to fetch it. The restore is only scheduled here, 2000 ms ahead.
    EXPECT_THAT(fake.journal->entries(),
                ElementsAre("clipboard read", "sleep 50", "activate 0x1a2b", "sleep 100",
                            "clipboard write \"Hello there\"", "send_input 4", "restore in 2000"));
    EXPECT_THAT(fake.keyboard->calls, ElementsAre(ctrl_v));
    EXPECT_EQ(fake.clipboard->text(), "Hello there");
    EXPECT_EQ(fake.timer->pending(), 1u);

    fake.journal->clear();
    // Stands in for the two seconds passing; until then the dictated text had to stay available to
    // the target.
    fake.timer->elapse();

    EXPECT_THAT(fake.journal->entries(), ElementsAre("clipboard put back \"xyz\""));
    EXPECT_EQ(fake.clipboard->text(), "xyz");
    // The list starts with the saved window because the fixture's log has been capturing since
    // before save_focused_window was called.
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] Saved previous window: 0x1a2b",
                                         "[TextInject] inject_text called with 11 chars, method: clipboard",
                                         "[TextInject] Using clipboard method",
                                         "[TextInject] Injecting text: 11 chars",
                                         "[TextInject] Backed up clipboard (3 chars)",
                                         "[TextInject] Restored focus to window: 0x1a2b",
                                         "[TextInject] Paste gesture: Ctrl+V (window class: unknown)",
                                         "[TextInject] SendInput sent 4 events",
                                         "[TextInject] Restored original clipboard"}));
}

// The property type defaults to the target's own name, and the data is in units of 8 bits.
SelectionForm form(const char* target, std::string data, const char* type = nullptr)
{
    return {target, type ? type : target, 8, std::move(data)};
}

// Whatever the clipboard held comes back as it was, every form byte for byte; an empty
// clipboard is empty again; one that could not be read keeps the dictated text.
TEST_F(TextInjectorTest, TheRestorePutsBackWhatTheClipboardHeldInEveryForm)
{
    using State = SelectionContent::State;
    struct RestoreCase {
        const char* name;
        SelectionContent before;
        std::vector<std::string> lines; // after "Injecting text"
        std::vector<std::string> restore_lines;
    };
    // The logged count covers text alone: "users é" is 7 characters in 8 bytes, and an image
    // counts 0. In the STRING form a byte above 0x7F is one character, so "caf\xe9" counts 4. The
    // image data gives its length of 8 explicitly, because it contains a zero byte at which a
    // plain string literal would end.
    const RestoreCase cases[] = {
        {"text", {State::Held, {form("UTF8_STRING", "users \u00e9")}, {}, false},
         {"[TextInject] Backed up clipboard (7 chars)"}, {"[TextInject] Restored original clipboard"}},
        {"an image only", {State::Held, {form("image/png", std::string("\x89PNG\r\n\0\x1a", 8))}, {}, false},
         {"[TextInject] Backed up clipboard (0 chars)"}, {"[TextInject] Restored original clipboard"}},
        {"text and HTML",
         {State::Held, {form("UTF8_STRING", "bold"), form("text/html", "<b>bold</b>")}, {}, false},
         {"[TextInject] Backed up clipboard (4 chars)"}, {"[TextInject] Restored original clipboard"}},
        {"text that is not UTF-8",
         {State::Held, {form("STRING", "caf\xe9"), form("text/plain", "caf\xe9\xff")}, {}, false},
         {"[TextInject] Backed up clipboard (4 chars)"}, {"[TextInject] Restored original clipboard"}},
        {"a form that could not be kept",
         {State::Held, {form("text/uri-list", "file:///home/u/a.txt\r\n")}, {"image/bmp (over 16 MiB)"}, false},
         {"[TextInject] Backed up clipboard (0 chars)",
          "[TextInject] Not kept from the clipboard, the rest comes back: image/bmp (over 16 MiB)"},
         {"[TextInject] Restored original clipboard",
          "[TextInject] Not put back in the clipboard: image/bmp (over 16 MiB)"}},
        {"nothing at all", {State::Empty, {}, {}, false}, {"[TextInject] Backed up clipboard (0 chars)"},
         {"[TextInject] Restored original clipboard (empty)"}},
        {"an owner that cannot be reached", {State::Unreachable, {}, {}, false}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = c.before;
        CapturedLog captured;

        ASSERT_TRUE(testing::inject_now(subject, "dictated", "clipboard").ok());
        EXPECT_EQ(desktop.clipboard->text(), "dictated");
        auto lines = captured.lines();
        // Three lines come before the backup lines and three after. The unreachable owner logs
        // nothing about a backup, so 6 is the smallest possible count, and the iterator arithmetic
        // below needs at least that many.
        ASSERT_GE(lines.size(), 6u);
        // Between "Injecting text" and the focus warning, the paste gesture and the keys.
        std::vector<std::string> backup_lines(lines.begin() + 3, lines.end() - 3);
        std::vector<std::string> wanted_backup;
        for (const auto& line : c.lines)
            wanted_backup.push_back("out: " + line);
        EXPECT_EQ(backup_lines, wanted_backup);

        // A second capture, opened after the paste, so that it sees only what the restore logs.
        CapturedLog restore_log;
        desktop.timer->elapse();

        // Without a readable original there is nothing to put back, and emptying the clipboard
        // would lose the dictated text as well.
        if (c.before.state == State::Unreachable) {
            EXPECT_EQ(desktop.clipboard->text(), "dictated");
        } else {
            EXPECT_EQ(desktop.clipboard->content.state, c.before.state);
            // Compares the complete forms, their targets, types and bytes, and not just the text.
            // Where a form was dropped at backup, the others still return.
            EXPECT_EQ(desktop.clipboard->content.forms, c.before.forms);
        }
        std::vector<std::string> wanted_restore;
        for (const auto& line : c.restore_lines)
            wanted_restore.push_back("out: " + line);
        EXPECT_EQ(restore_log.lines(), wanted_restore);
    }
}

// A burst of pastes: each finds the dictated text of the one before on the clipboard.
// Backing that up would put the program's own text back and lose the user's.
TEST_F(TextInjectorTest, PastesWithinTheRestoreDelayPutTheUsersTextBackOnceAfterTheLast)
{
    for (int pastes : {2, 3, 5}) {
        SCOPED_TRACE(pastes);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");

        // The timer does not elapse between the pastes, so each one after the first arrives while
        // a restore is still waiting.
        for (int i = 0; i < pastes; ++i) {
            ASSERT_TRUE(testing::inject_now(subject, fmt::format("dictation {}", i), "clipboard").ok());
            EXPECT_EQ(desktop.clipboard->text(), fmt::format("dictation {}", i));
        }
        desktop.journal->clear();
        desktop.timer->elapse();

        // One entry, however many pastes there were: a later paste takes over the waiting restore
        // instead of adding another, and the content saved before the first paste is the one
        // returned.
        EXPECT_THAT(desktop.journal->entries(), ElementsAre("clipboard put back \"user text\""));
        EXPECT_EQ(desktop.clipboard->text(), "user text");
        EXPECT_EQ(desktop.timer->pending(), 0u);
    }
}

TEST_F(TextInjectorTest, TextTheUserCopiedBetweenTwoPastesIsTheOneThatComesBack)
{
    use_user_clipboard("old copy");
    ASSERT_TRUE(testing::inject_now(injector, "first", "clipboard").ok());
    // The clipboard no longer holds "first" when the second paste comes, which tells the injector
    // that this is new content of the user's. It has to replace the earlier backup, or "old copy"
    // would come back.
    use_user_clipboard("new copy");
    ASSERT_TRUE(testing::inject_now(injector, "second", "clipboard").ok());

    fake.timer->elapse();

    EXPECT_EQ(fake.clipboard->text(), "new copy");
}

// A backup is used up by its restore. If it were kept for the next paste, "user text" would return
// here in place of what the user copied later.
TEST_F(TextInjectorTest, APasteAfterTheRestoreBacksUpAfresh)
{
    use_user_clipboard("user text");
    ASSERT_TRUE(testing::inject_now(injector, "first", "clipboard").ok());
    fake.timer->elapse();
    use_user_clipboard("copied later");
    ASSERT_TRUE(testing::inject_now(injector, "second", "clipboard").ok());

    fake.timer->elapse();

    EXPECT_EQ(fake.clipboard->text(), "copied later");
}

// Having saved no window differs from failing to return to one: the first is logged as a warning
// and the keys are sent, the second fails the insertion.
TEST_F(TextInjectorTest, WithNothingSavedTheTextGoesWhereTheFocusIs)
{
    for (const char* method : {"clipboard", "typing"}) {
        SCOPED_TRACE(method);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        CapturedLog captured;

        ASSERT_TRUE(testing::inject_now(subject, "text", method).ok());

        EXPECT_FALSE(desktop.keyboard->calls.empty());
        auto lines = captured.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "out: [TextInject] Warning: No previous window saved"),
                  lines.end());
    }
}

// The saved window was closed (or the window manager would not bring it back): the
// focus is on some other window, and neither method may send a key there. The text
// waits on the clipboard, no restore takes it away, and the caller hears of the failure.
TEST_F(TextInjectorTest, ASavedWindowThatCannotComeBackGetsNothingAndTheTextStaysOnTheClipboard)
{
    for (const char* method : {"clipboard", "typing"}) {
        SCOPED_TRACE(method);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
        // Window 0x77 is saved and then closed, while 0x88 has the focus. A key sent now would
        // land in 0x88, which the user did not dictate into.
        desktop.windows->foreground = 0x77;
        tracker.save_focused_window();
        desktop.windows->closed.insert(0x77);
        desktop.windows->foreground = 0x88;
        CapturedLog captured;

        auto outcome = testing::inject_now(subject, "dictated", method);

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Failed to restore window focus");
        EXPECT_THAT(desktop.keyboard->calls, IsEmpty());
        EXPECT_EQ(desktop.clipboard->text(), "dictated");
        // No timer is pending, so "user text" does not return over the dictated words, which now
        // exist only on the clipboard.
        EXPECT_EQ(desktop.timer->pending(), 0u);
        auto lines = captured.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "out: [TextInject] Warning: Failed to restore window focus"),
                  lines.end());
        EXPECT_EQ(lines.back(), "out: [TextInject] Text not inserted (Failed to restore window focus): it is left on "
                                "the clipboard");
    }
}

// A click on the bare desktop stops a dictation "where the focus is now": no window has
// it, and keys sent now would land nowhere.
TEST_F(TextInjectorTest, WithNoWindowToReceiveItNothingIsSentAndTheTextStaysOnTheClipboard)
{
    for (const char* method : {"clipboard", "typing"}) {
        // Both values of restore_focus end the same way. With true there is no saved window to
        // return to either, so the absence of a focused window decides.
        for (bool restore_focus : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, restore focus {}", method, restore_focus));
            FakeDesktop desktop;
            FocusTracker tracker(desktop.windows, desktop.sleeper);
            TextInjector subject(desktop.desktop(), tracker);
            desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
            // An unset foreground stands for a desktop on which no window has the focus.
            desktop.windows->foreground.reset();
            CapturedLog captured;

            auto outcome = testing::inject_now(subject, "dictated", method, restore_focus);

            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), "No window to insert into");
            EXPECT_THAT(desktop.keyboard->calls, IsEmpty());
            EXPECT_EQ(desktop.clipboard->text(), "dictated");
            EXPECT_EQ(desktop.timer->pending(), 0u);
            EXPECT_EQ(captured.lines().back(),
                      "out: [TextInject] Text not inserted (No window to insert into): it is left on the clipboard");
        }
    }
}

// A backspace typed would delete the user's text, an escape pasted into a terminal
// starts a control sequence; tab and line feed are text.
TEST_F(TextInjectorTest, ControlCharactersOtherThanTabAndLineFeedReachNoTarget)
{
    // The four dropped characters are the backspace, the bell, the escape and the carriage return.
    // Without its escape, "[31m" arrives as ordinary text, and the line feed that followed the
    // carriage return still breaks the line.
    const std::string dictated = "a\bb\ac\x1b[31md\te\r\nf\x7f";
    const std::string delivered = "abc[31md\te\nf\x7f";
    for (const char* method : {"clipboard", "typing"}) {
        SCOPED_TRACE(method);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        CapturedLog captured;

        ASSERT_TRUE(testing::inject_now(subject, dictated, method).ok());

        if (std::string_view(method) == "typing") {
            std::string typed;
            // Each call carries one ASCII character here, so its scan value fits in a char.
            for (const auto& call : desktop.keyboard->calls)
                typed.push_back(char(call.front().scan));
            EXPECT_EQ(typed, delivered);
        } else {
            EXPECT_EQ(desktop.clipboard->text(), delivered);
        }
        auto lines = captured.lines();
        // Counted rather than just found: the removal happens once per insertion, and one line
        // reports the total.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "out: [TextInject] Dropped 4 control characters from the text"),
                  1);
    }
}

// The restore waits for the target to fetch the paste: a late reader still pastes the
// dictated text, and one that never reads it leaves the text on the clipboard.
TEST_F(TextInjectorTest, TheRestoreWaitsForTheTargetToFetchThePaste)
{
    using namespace std::chrono_literals;
    // fetch_after is the delay until the target reads the clipboard, with no value for a target
    // that does not read it at all.
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> fetch_after;
        InsertionOutcome outcome;
        std::string clipboard_after;
        std::string last_line;
    };
    // Pasted needs the fetch to be seen by the time the insertion is answered. At 2.5 seconds the
    // answer has already gone out as Unconfirmed, although the paste works and the user's text
    // returns later. Without a fetch the injector gives up after 10 seconds and leaves the
    // dictated text.
    const Case cases[] = {
        {"fetched at once", 0ms, InsertionOutcome::Pasted, "user text", "[TextInject] Restored original clipboard"},
        {"fetched 2.5 s late", 2500ms, InsertionOutcome::Unconfirmed, "user text",
         "[TextInject] Restored original clipboard"},
        {"never fetched", std::nullopt, InsertionOutcome::Unconfirmed, "dictated",
         "[TextInject] The window never fetched the paste in 10 s: the text is left on the clipboard, the original "
         "clipboard is not put back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
        desktop.clipboard->fetch_after = c.fetch_after;
        // Fetch times are measured from here on the fake clock, which the timer moves, so the 10
        // second case costs no real time.
        auto start = desktop.clock->time;
        CapturedLog captured;

        auto outcome = testing::inject_now(subject, "dictated", "clipboard");

        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value(), c.outcome);
        // Until the target has fetched it, the clipboard holds the dictated text.
        while (desktop.timer->pending() && (!c.fetch_after || desktop.clock->time < start + *c.fetch_after)) {
            // At 2000 ms the first restore attempt finds the 2.5 second reader still waiting. It
            // has to schedule itself again without touching the clipboard.
            EXPECT_EQ(desktop.clipboard->text(), "dictated");
            desktop.timer->elapse();
        }
        desktop.timer->elapse_all();
        EXPECT_EQ(desktop.clipboard->text(), c.clipboard_after);
        EXPECT_EQ(captured.lines().back(), "out: " + c.last_line);
        if (c.fetch_after) {
            // The restore leaves at least half a second after the fetch: for the late reader it
            // may not come before 3000 ms.
            EXPECT_GE(desktop.clock->time, start + *c.fetch_after + 500ms);
        }
    }
}

// Here no second paste follows the user's copy, so the waiting restore itself has to notice that
// the clipboard is no longer what the paste put there, and drop its backup.
TEST_F(TextInjectorTest, ACopyTheUserMadeAfterThePasteStaysOnTheClipboard)
{
    use_user_clipboard("before");
    ASSERT_TRUE(testing::inject_now(injector, "dictated", "clipboard").ok());
    // 0.6 s later the user copies something else.
    use_user_clipboard("copied after");
    fake.journal->clear();

    fake.timer->elapse_all();

    EXPECT_EQ(fake.clipboard->text(), "copied after");
    EXPECT_EQ(log.lines().back(), "out: [TextInject] The clipboard changed since the paste: the new content stays, the "
                                  "original is not put back");
}

// A clipboard none of whose forms could be kept (a text over 16 MiB): emptying it would
// be no better than leaving the dictated text, and the log says what was lost.
TEST_F(TextInjectorTest, AClipboardTooLargeToKeepAnyFormIsNotPutBackAndTheLogSaysSo)
{
    // The state is Held with no forms and one entry for what was dropped. That differs from Empty,
    // for which the restore does empty the clipboard again.
    fake.clipboard->content = {SelectionContent::State::Held, {}, {"UTF8_STRING (over 15 MiB)"}, false};

    ASSERT_TRUE(testing::inject_now(injector, "dictated", "clipboard").ok());
    fake.timer->elapse_all();

    EXPECT_EQ(fake.clipboard->text(), "dictated");
    EXPECT_EQ(log.lines().back(), "out: [TextInject] Original clipboard not put back, nothing of it was kept: "
                                  "UTF8_STRING (over 15 MiB)");
}

// At quit the user's clipboard is given back at once and then handed to the clipboard
// manager, which keeps it after the program is gone.
TEST_F(TextInjectorTest, AtQuitAWaitingRestoreHappensAndTheClipboardGoesToTheManager)
{
    // manager is the answer the fake gives to the hand over; lines is what the log adds for it
    // after the restore line.
    struct Case {
        HandOverOutcome manager;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {HandOverOutcome::TakenByManager, {"[TextInject] Handed the clipboard over to the clipboard manager"}},
        {HandOverOutcome::NoManager,
         {"[TextInject] No clipboard manager took the clipboard: it is empty once the program ends"}},
        {HandOverOutcome::NothingHeld, {}},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
        desktop.clipboard->hand_over = c.manager;
        ASSERT_TRUE(testing::inject_now(subject, "dictated", "clipboard").ok());
        desktop.journal->clear();
        CapturedLog captured;

        // Runs the waiting restore itself, without the timer.
        subject.hand_over_clipboard();

        // The order matters: handed over before the restore, the manager would keep the dictated
        // text instead of the user's. The hand over is tried whatever its outcome.
        EXPECT_THAT(desktop.journal->entries(), ElementsAre("clipboard put back \"user text\"", "clipboard hand over"));
        std::vector<std::string> expected {"[TextInject] Restored original clipboard"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(captured.lines(), stdout_lines(expected));
        // Nothing is left to restore later.
        desktop.timer->elapse_all();
        EXPECT_EQ(desktop.clipboard->text(), "user text");
    }
}

// A restore still waiting from the paste before would otherwise put the user's old
// text back over the words that could not be inserted.
TEST_F(TextInjectorTest, AFailedInsertCallsOffTheRestoreOfThePasteBefore)
{
    use_user_clipboard("user text");
    fake.windows->foreground = 0x77;
    focus.save_focused_window();
    ASSERT_TRUE(testing::inject_now(injector, "first", "clipboard").ok());
    // The first paste went through and its restore is waiting when the saved window closes, so the
    // second insertion fails at the focus step.
    fake.windows->closed.insert(0x77);

    ASSERT_FALSE(testing::inject_now(injector, "second", "clipboard").ok());
    // Were the restore still waiting, this would put "user text" over "second".
    fake.timer->elapse();

    EXPECT_EQ(fake.clipboard->text(), "second");
}

// Pressing Ctrl+V after a failed write would paste whatever the clipboard held before, so the
// insertion ends ahead of the keys. Each kind of failure has its own message.
TEST_F(TextInjectorTest, AFailedClipboardWriteFailsTheInsertWithoutCtrlVOrRestore)
{
    const std::pair<ClipboardWriteFailure, std::string> cases[] = {
        {ClipboardWriteFailure::CannotOpen, "Failed to open clipboard"},
        {ClipboardWriteFailure::CannotAllocate, "GlobalAlloc failed"},
        {ClipboardWriteFailure::NotAccepted, "SetClipboardData failed"},
    };
    for (const auto& [failure, message] : cases) {
        SCOPED_TRACE(message);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user");
        desktop.clipboard->write_failure = failure;
        CapturedLog captured;

        auto outcome = testing::inject_now(subject, "text", "clipboard");

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), message);
        EXPECT_THAT(desktop.keyboard->calls, IsEmpty());
        EXPECT_EQ(desktop.timer->pending(), 0u);
        // The focus warning is the last line: no message says the text was left on the clipboard,
        // because it did not get there.
        EXPECT_EQ(captured.lines().back(), "out: [TextInject] Warning: No previous window saved");
    }
}

TEST_F(TextInjectorTest, PasteKeysTheKeyboardDidNotTakeFailTheInsertAndLeaveTheTextOnTheClipboard)
{
    // Of the four events of Ctrl+V, either none or just the first two are accepted. Both count as
    // a failed paste, since a partial gesture gives no assurance that the target was asked to
    // paste.
    for (std::size_t accepted : {0u, 2u}) {
        SCOPED_TRACE(accepted);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user text");
        desktop.keyboard->inserted_count = [&](std::span<const KeyboardEvent>) { return accepted; };
        CapturedLog captured;

        auto outcome = testing::inject_now(subject, "text", "clipboard");

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Paste keystrokes were not accepted");
        // The write had succeeded before the keys failed, so the text can still be pasted by hand.
        // No restore is scheduled that would take it away.
        EXPECT_EQ(desktop.clipboard->text(), "text");
        EXPECT_EQ(desktop.timer->pending(), 0u);
        EXPECT_EQ(captured.lines().back(),
                  "out: [TextInject] Text not inserted (Paste keystrokes were not accepted): it is left on the "
                  "clipboard");
    }
}

// The modifiers are released in the reverse of the order in which they were pressed, around a
// single press of V.
const std::vector<KeyboardEvent> ctrl_shift_v {{VK_CONTROL, 0, 0},        {VK_SHIFT, 0, 0},
                                               {VK_V, 0, 0},              {VK_V, 0, KEYEVENTF_KEYUP},
                                               {VK_SHIFT, 0, KEYEVENTF_KEYUP}, {VK_CONTROL, 0, KEYEVENTF_KEYUP}};
const std::vector<KeyboardEvent> shift_insert {
    {VK_SHIFT, 0, 0}, {VK_INSERT, 0, 0}, {VK_INSERT, 0, KEYEVENTF_KEYUP}, {VK_SHIFT, 0, KEYEVENTF_KEYUP}};

// The saved window's class picks the gesture; xterm's Shift+Insert pastes PRIMARY, which
// then holds the text too and gets the user's selection back with the clipboard.
TEST_F(TextInjectorTest, ThePasteGestureIsTheOneTheTargetWindowsClassUnderstands)
{
    // sets_primary tells whether the dictated text must be on the PRIMARY selection as well; line
    // is the end of the logged gesture.
    struct GestureCase {
        std::optional<WindowClass> window_class;
        std::vector<KeyboardEvent> keys;
        bool sets_primary;
        const char* line;
    };
    // A window without a known class gets Ctrl+V, like an ordinary application. The log shows the
    // second of the two class names, as in "Gedit" for gedit.
    const GestureCase cases[] = {
        {WindowClass {"gedit", "Gedit"}, ctrl_v, false, "Ctrl+V (window class: Gedit)"},
        {std::nullopt, ctrl_v, false, "Ctrl+V (window class: unknown)"},
        {WindowClass {"xfce4-terminal", "Xfce4-terminal"}, ctrl_shift_v, false,
         "Ctrl+Shift+V (window class: Xfce4-terminal)"},
        {WindowClass {"konsole", "konsole"}, ctrl_shift_v, false, "Ctrl+Shift+V (window class: konsole)"},
        {WindowClass {"xterm", "XTerm"}, shift_insert, true, "Shift+Insert (window class: XTerm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = testing::FakeClipboard::text_content("user copy");
        desktop.clipboard->primary = testing::FakeClipboard::text_content("user selection");
        desktop.windows->foreground = 0x50;
        if (c.window_class)
            desktop.windows->classes[0x50] = *c.window_class;
        tracker.save_focused_window();
        desktop.windows->foreground = 0x60;
        // A decoy: the window that has the focus at the call is an xterm. If the gesture followed
        // it rather than the saved window, each case would send Shift+Insert.
        desktop.windows->classes[0x60] = {"xterm", "XTerm"};
        CapturedLog captured;

        ASSERT_TRUE(testing::inject_now(subject, "dictated", "clipboard").ok());

        EXPECT_THAT(desktop.keyboard->calls, ElementsAre(c.keys));
        EXPECT_EQ(desktop.clipboard->text(), "dictated");
        // For the other gestures PRIMARY must stay untouched, as pasting does not read it and the
        // user's selection would be disturbed for nothing.
        EXPECT_EQ(desktop.clipboard->text(Selection::Primary), c.sets_primary ? "dictated" : "user selection");
        auto lines = captured.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("out: [TextInject] Paste gesture: ") + c.line),
                  lines.end());

        // One elapse returns both selections, so the two are restored together.
        desktop.timer->elapse();

        EXPECT_EQ(desktop.clipboard->text(), "user copy");
        EXPECT_EQ(desktop.clipboard->text(Selection::Primary), "user selection");
    }
}

// Ctrl+Shift+V may be the dictation hotkey itself: pressed into a terminal it would
// reach our own grab, not the terminal. Terminals paste PRIMARY with Shift+Insert.
TEST_F(TextInjectorTest, ATerminalWhoseCtrlShiftVIsAGlobalShortcutGetsShiftInsertAndPrimary)
{
    fake.windows->foreground = 0x50;
    fake.windows->classes[0x50] = {"lxterminal", "Lxterminal"};
    focus.save_focused_window();
    // Registers the terminal's usual gesture as taken, which leaves Shift+Insert as the way in.
    fake.keyboard->global_shortcuts = {ctrl_shift_v};

    ASSERT_TRUE(testing::inject_now(injector, "dictated", "clipboard").ok());

    EXPECT_THAT(fake.keyboard->calls, ElementsAre(shift_insert));
    // Shift+Insert reads PRIMARY, so changing the gesture also means writing the text there.
    EXPECT_EQ(fake.clipboard->text(Selection::Primary), "dictated");
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "out: [TextInject] Ctrl+Shift+V is a global shortcut: pasting with Shift+Insert instead"),
              lines.end());

    // Another shortcut taken changes nothing.
    FakeDesktop other;
    FocusTracker tracker(other.windows, other.sleeper);
    TextInjector subject(other.desktop(), tracker);
    other.windows->foreground = 0x50;
    other.windows->classes[0x50] = {"lxterminal", "Lxterminal"};
    tracker.save_focused_window();
    // Only the gesture about to be sent matters. Ctrl+V is taken here, but this terminal is pasted
    // into with Ctrl+Shift+V, which is still free.
    other.keyboard->global_shortcuts = {ctrl_v};
    ASSERT_TRUE(testing::inject_now(subject, "dictated", "clipboard").ok());
    EXPECT_THAT(other.keyboard->calls, ElementsAre(ctrl_shift_v));
}

// A click elsewhere stops the dictation: the user chose the window that has the focus
// now, and the text goes there, with the gesture that window understands.
TEST_F(TextInjectorTest, WithoutRestoringTheFocusTheTextGoesToTheFocusedWindowWithItsGesture)
{
    fake.windows->foreground = 0x50;
    focus.save_focused_window();
    fake.windows->foreground = 0x60;
    fake.windows->classes[0x60] = {"kitty", "kitty"};
    fake.journal->clear();

    // The last argument turns off the return to the saved window, for a paste and then for a typed
    // text.
    ASSERT_TRUE(testing::inject_now(injector, "dictated", "clipboard", false).ok());
    ASSERT_TRUE(testing::inject_now(injector, "typed", "typing", false).ok());

    auto journal = fake.journal->entries();
    // The journal was cleared after the setup, so an "activate" entry could only come from one of
    // the two insertions.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& entry) { return entry.starts_with("activate"); }),
              0);
    // The paste was the first keyboard call. Ctrl+Shift+V belongs to the terminal at 0x60, whereas
    // the saved window 0x50 has no class and would have got Ctrl+V.
    EXPECT_EQ(fake.keyboard->calls.front(), ctrl_shift_v);
}

TEST_F(TextInjectorTest, TypingBringsTheSavedWindowBackFirst)
{
    fake.windows->foreground = 0x1a2b;
    focus.save_focused_window();
    fake.windows->foreground = 0x999;
    fake.journal->clear();

    ASSERT_TRUE(testing::inject_now(injector, "ab", "typing").ok());

    // The same 50 and 100 ms pauses surround the focus change as for a paste, but no clipboard
    // entry appears, since typing succeeds without it. The watch for the user's keys starts after
    // the window is back, right before the first letter.
    EXPECT_THAT(fake.journal->entries(),
                ElementsAre("sleep 50", "activate 0x1a2b", "sleep 100", "watch_user_keys", "send_input 2", "sleep 2", "send_input 2",
                            "sleep 2"));
}

} // namespace
} // namespace tide::text_inject
