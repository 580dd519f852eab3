#include "hostra/log.h"
#include "support/fake_app.h"
#include "text_inject/support/fake_desktop.h"
#include "text_inject/text_injector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

using testing::CapturedLog;
using testing::FakeDesktop;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> stdout_lines(std::initializer_list<std::string> lines)
{
    std::vector<std::string> result;
    for (const auto& line : lines)
        result.push_back("out: " + line);
    return result;
}

KeyboardEvent unicode_down(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE}; }
KeyboardEvent unicode_up(std::uint16_t unit) { return {0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}; }

const std::vector<KeyboardEvent> ctrl_v {
    {VK_CONTROL, 0, 0}, {VK_V, 0, 0}, {VK_V, 0, KEYEVENTF_KEYUP}, {VK_CONTROL, 0, KEYEVENTF_KEYUP}};

class TextInjectorTest : public ::testing::Test {
protected:
    void use_user_clipboard(std::string text) { fake.clipboard->content = {ClipboardReadStatus::Text, std::move(text)}; }

    FakeDesktop fake;
    FocusTracker focus {fake.windows, fake.sleeper};
    TextInjector injector {fake.desktop(), focus};
    CapturedLog log;
};

struct MethodCase {
    std::string method;
    bool types;
};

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

        ASSERT_TRUE(subject.inject_text("hi", c.method).ok());

        if (c.types) {
            EXPECT_EQ(desktop.keyboard->calls.size(), 2u);
            EXPECT_EQ(desktop.clipboard->content.status, ClipboardReadStatus::NoText);
        } else {
            EXPECT_THAT(desktop.keyboard->calls, ElementsAre(ctrl_v));
            EXPECT_EQ(desktop.clipboard->content.text, "hi");
        }
    }
}

TEST_F(TextInjectorTest, BlankTextIsSkippedWithEitherMethodAndTouchesNothing)
{
    const std::pair<const char*, int> texts[] = {{"", 0}, {"   ", 3}, {" \n\t\r\n ", 6}, {"\u3000\u2028\u00a0", 3}};
    for (const auto& [text, length] : texts) {
        for (const char* method : {"typing", "clipboard"}) {
            SCOPED_TRACE(std::string("method ") + method);
            FakeDesktop desktop;
            FocusTracker tracker(desktop.windows, desktop.sleeper);
            TextInjector subject(desktop.desktop(), tracker);
            desktop.clipboard->content = {ClipboardReadStatus::Text, "kept"};
            CapturedLog captured;

            ASSERT_TRUE(subject.inject_text(text, method).ok());

            auto count = std::to_string(length);
            EXPECT_EQ(captured.lines(),
                      stdout_lines({"[TextInject] inject_text called with " + count + " chars, method: " + method,
                                    "[TextInject] Empty text, skipping injection"}));
            EXPECT_THAT(desktop.journal->entries(), IsEmpty());
            EXPECT_EQ(desktop.clipboard->content.text, "kept");
        }
    }
}

TEST_F(TextInjectorTest, TypingThreeLettersSendsOneCallOfTwoEventsPerLetter)
{
    ASSERT_TRUE(injector.inject_text("abc", "typing").ok());

    EXPECT_THAT(fake.keyboard->calls, ElementsAre(ElementsAre(unicode_down('a'), unicode_up('a')),
                                                  ElementsAre(unicode_down('b'), unicode_up('b')),
                                                  ElementsAre(unicode_down('c'), unicode_up('c'))));
    EXPECT_THAT(fake.journal->entries(),
                ElementsAre("send_input 2", "sleep 2", "send_input 2", "sleep 2", "send_input 2", "sleep 2"));
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 3 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 3 chars",
                                         "[TextInject] Typed 3 of 3 characters",
                                         "[TextInject] Finished typing 3 characters"}));
}

TEST_F(TextInjectorTest, TypingReportsProgressEveryTenCharactersAndAtTheEnd)
{
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {25, {10, 20, 25}}, {20, {10, 20}}, {11, {10, 11}}, {9, {9}}, {1, {1}},
    };
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        CapturedLog captured;
        injector.inject_text_by_typing(std::string(length, 'x'));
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

TEST_F(TextInjectorTest, TypingSendsEachUtf16UnitSoACharacterAboveTheBmpIsASurrogatePair)
{
    ASSERT_TRUE(injector.inject_text("\u00e9\U0001F600", "typing").ok());

    EXPECT_THAT(fake.keyboard->calls,
                ElementsAre(ElementsAre(unicode_down(0x00E9), unicode_up(0x00E9)),
                            ElementsAre(unicode_down(0xD83D), unicode_up(0xD83D), unicode_down(0xDE00),
                                        unicode_up(0xDE00))));
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 2 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 2 chars",
                                         "[TextInject] Typed 2 of 2 characters",
                                         "[TextInject] Finished typing 2 characters"}));
}

TEST_F(TextInjectorTest, TypingKeepsTheTextsOwnLeadingAndTrailingWhiteSpace)
{
    ASSERT_TRUE(injector.inject_text(" a\t\n", "typing").ok());

    std::vector<std::uint16_t> units;
    for (const auto& call : fake.keyboard->calls)
        units.push_back(call.front().scan);
    EXPECT_THAT(units, ElementsAre(' ', 'a', '\t', '\n'));
}

TEST_F(TextInjectorTest, APartlyInsertedCharacterIsAWarningAndTypingGoesOn)
{
    fake.keyboard->inserted_count = [](std::span<const KeyboardEvent> events) -> std::size_t {
        return events.front().scan == 'b' || events.front().scan == 0xD83D ? 1 : events.size();
    };

    ASSERT_TRUE(injector.inject_text("ab\U0001F600c", "typing").ok());

    EXPECT_EQ(fake.keyboard->calls.size(), 4u);
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] inject_text called with 4 chars, method: typing",
                                         "[TextInject] Using typing method",
                                         "[TextInject] inject_text_by_typing called with 4 chars",
                                         "[TextInject] Warning: Only sent 1 events for character 'b'",
                                         "[TextInject] Warning: Only sent 1 events for character '\U0001F600'",
                                         "[TextInject] Typed 4 of 4 characters",
                                         "[TextInject] Finished typing 4 characters"}));
}

TEST_F(TextInjectorTest, PasteBacksUpRestoresFocusPastesAndPutsTheUserTextBackTwoSecondsLater)
{
    use_user_clipboard("xyz");
    fake.windows->foreground = 0x1a2b;
    focus.save_focused_window();
    fake.windows->foreground = 0x999;
    fake.journal->clear();

    ASSERT_TRUE(injector.inject_text("Hello there", "clipboard").ok());

    EXPECT_THAT(fake.journal->entries(),
                ElementsAre("clipboard read", "sleep 50", "activate 0x1a2b", "sleep 100",
                            "clipboard write \"Hello there\"", "send_input 4", "restore in 2000"));
    EXPECT_THAT(fake.keyboard->calls, ElementsAre(ctrl_v));
    EXPECT_EQ(fake.clipboard->content.text, "Hello there");
    EXPECT_EQ(fake.timer->pending(), 1u);

    fake.journal->clear();
    fake.timer->elapse();

    EXPECT_THAT(fake.journal->entries(), ElementsAre("clipboard write \"xyz\""));
    EXPECT_EQ(fake.clipboard->content.text, "xyz");
    EXPECT_EQ(log.lines(), stdout_lines({"[TextInject] Saved previous window: 0x1a2b",
                                         "[TextInject] inject_text called with 11 chars, method: clipboard",
                                         "[TextInject] Using clipboard method",
                                         "[TextInject] Injecting text: 11 chars",
                                         "[TextInject] Backed up clipboard (3 chars)",
                                         "[TextInject] Restored focus to window: 0x1a2b",
                                         "[TextInject] SendInput sent 4 events",
                                         "[TextInject] Restored original clipboard"}));
}

struct BackupCase {
    const char* name;
    ClipboardRead content;
    const char* backup_line; // null: no line
    const char* restored;    // null: nothing written back
};

TEST_F(TextInjectorTest, OnlyAUserTextThatIsNotEmptyIsPutBack)
{
    const BackupCase cases[] = {
        // A clipboard with no text, a picture for one, reads as NoText (the desktop tests show it).
        {"no text", {ClipboardReadStatus::NoText, {}}, "[TextInject] Backed up clipboard (0 chars)", nullptr},
        {"empty text", {ClipboardReadStatus::Text, ""}, "[TextInject] Backed up clipboard (0 chars)", nullptr},
        {"unreachable", {ClipboardReadStatus::Unavailable, {}}, nullptr, nullptr},
        {"text up to its first NUL", {ClipboardReadStatus::Text, std::string("ab\0cd", 5)},
         "[TextInject] Backed up clipboard (2 chars)", "ab"},
        {"broken UTF-8", {ClipboardReadStatus::Text, "a\xff"}, "[TextInject] Backed up clipboard (2 chars)",
         "a\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        desktop.clipboard->content = c.content;
        CapturedLog captured;

        ASSERT_TRUE(subject.inject_text("dictated", "clipboard").ok());
        desktop.timer->elapse();

        auto lines = captured.lines();
        auto backup_lines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Backed up clipboard") != std::string::npos;
        });
        if (c.backup_line) {
            EXPECT_EQ(lines.at(3), std::string("out: ") + c.backup_line);
        } else {
            EXPECT_EQ(backup_lines, 0);
        }
        EXPECT_EQ(desktop.clipboard->content.text, c.restored ? c.restored : "dictated");
        bool restore_line = std::find(lines.begin(), lines.end(), "out: [TextInject] Restored original clipboard")
            != lines.end();
        EXPECT_EQ(restore_line, c.restored != nullptr);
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
        desktop.clipboard->content = {ClipboardReadStatus::Text, "user text"};

        for (int i = 0; i < pastes; ++i) {
            ASSERT_TRUE(subject.inject_text(fmt::format("dictation {}", i), "clipboard").ok());
            EXPECT_EQ(desktop.clipboard->content.text, fmt::format("dictation {}", i));
        }
        desktop.journal->clear();
        desktop.timer->elapse();

        EXPECT_THAT(desktop.journal->entries(), ElementsAre("clipboard write \"user text\""));
        EXPECT_EQ(desktop.clipboard->content.text, "user text");
        EXPECT_EQ(desktop.timer->pending(), 0u);
    }
}

TEST_F(TextInjectorTest, TextTheUserCopiedBetweenTwoPastesIsTheOneThatComesBack)
{
    use_user_clipboard("old copy");
    ASSERT_TRUE(injector.inject_text("first", "clipboard").ok());
    use_user_clipboard("new copy");
    ASSERT_TRUE(injector.inject_text("second", "clipboard").ok());

    fake.timer->elapse();

    EXPECT_EQ(fake.clipboard->content.text, "new copy");
}

TEST_F(TextInjectorTest, APasteAfterTheRestoreBacksUpAfresh)
{
    use_user_clipboard("user text");
    ASSERT_TRUE(injector.inject_text("first", "clipboard").ok());
    fake.timer->elapse();
    use_user_clipboard("copied later");
    ASSERT_TRUE(injector.inject_text("second", "clipboard").ok());

    fake.timer->elapse();

    EXPECT_EQ(fake.clipboard->content.text, "copied later");
}

TEST_F(TextInjectorTest, AFailedFocusRestoreIsAWarningAndThePasteStillHappens)
{
    struct FocusCase {
        const char* name;
        bool saved;
        bool closed;
        std::vector<std::string> journal;
        const char* line;
    };
    const FocusCase cases[] = {
        {"nothing saved", false, false,
         {"clipboard read", "clipboard write \"text\"", "send_input 4", "restore in 2000"},
         "[TextInject] Warning: No previous window saved"},
        {"saved window closed since", true, true,
         {"clipboard read", "sleep 50", "activate 0x77", "clipboard write \"text\"", "send_input 4",
          "restore in 2000"},
         "[TextInject] Warning: Failed to restore window focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        FocusTracker tracker(desktop.windows, desktop.sleeper);
        TextInjector subject(desktop.desktop(), tracker);
        if (c.saved) {
            desktop.windows->foreground = 0x77;
            tracker.save_focused_window();
        }
        if (c.closed)
            desktop.windows->closed.insert(0x77);
        desktop.journal->clear();
        CapturedLog captured;

        ASSERT_TRUE(subject.inject_text("text", "clipboard").ok());

        EXPECT_EQ(desktop.journal->entries(), c.journal);
        EXPECT_EQ(captured.lines().at(4), std::string("out: ") + c.line);
        EXPECT_EQ(desktop.timer->pending(), 1u);
    }
}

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
        desktop.clipboard->content = {ClipboardReadStatus::Text, "user"};
        desktop.clipboard->write_failure = failure;
        CapturedLog captured;

        auto outcome = subject.inject_text("text", "clipboard");

        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), message);
        EXPECT_THAT(desktop.keyboard->calls, IsEmpty());
        EXPECT_EQ(desktop.timer->pending(), 0u);
        EXPECT_EQ(captured.lines().back(), "out: [TextInject] Warning: No previous window saved");
    }
}

TEST_F(TextInjectorTest, APartlyInsertedCtrlVIsOnlyCountedInItsLine)
{
    fake.keyboard->inserted_count = [](std::span<const KeyboardEvent>) -> std::size_t { return 2; };

    ASSERT_TRUE(injector.inject_text("text", "clipboard").ok());

    EXPECT_EQ(log.lines().back(), "out: [TextInject] SendInput sent 2 events");
    EXPECT_EQ(fake.timer->pending(), 1u);
}

} // namespace
} // namespace tide::text_inject
