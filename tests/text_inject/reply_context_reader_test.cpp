/*
 * Runs a ReplyContextReader over a fake clipboard and checks, for each case, the text or error
 * returned, the clipboard calls made and the log lines written. Every case builds its own desktop,
 * so the journal holds the calls of that one read.
 */
#include "hostra/log.h"
#include "support/fake_app.h"
#include "text_inject/reply_context_reader.h"
#include "text_inject/support/fake_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

using testing::CapturedLog;
using testing::FakeDesktop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ReplyContextReader, ReadsTheClipboardTextUpToItsBoundAndNothingLarger)
{
    struct Case {
        const char* what;
        SelectionContent clipboard;
        std::optional<std::string> text;
        std::string error;
        bool logged;
    };
    // The bound is inclusive: a text of exactly limit bytes is read, and one byte more is refused.
    const std::string at_bound(ReplyContextReader::limit, 'x');
    // The fake drops all forms but UTF8_STRING, so an image alone comes back without forms, as the
    // empty clipboard does. An oversized text has no forms either, but is named among the skipped
    // ones, which sets it apart.
    const Case cases[] = {
        {"an e-mail", testing::FakeClipboard::text_content("Hi Bob,\nthe numbers?"), "Hi Bob,\nthe numbers?", "",
         false},
        {"text of exactly the bound", testing::FakeClipboard::text_content(at_bound), at_bound, "", false},
        {"text one byte over", testing::FakeClipboard::text_content(at_bound + "y"), std::nullopt,
         "The clipboard text is too large for a reply context", true},
        {"nothing", {}, std::nullopt, "The clipboard holds no text", false},
        {"an image only",
         {SelectionContent::State::Held, {{"image/png", "image/png", 8, "png"}}, {}, false},
         std::nullopt,
         "The clipboard holds no text",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        desktop.clipboard->content = c.clipboard;
        ReplyContextReader reader(desktop.clipboard);
        // Capturing has to begin before the read, or the line the read logs would be missed.
        CapturedLog log;

        auto read = reader.read_text();

        // Only the text form is asked for, never the whole clipboard.
        EXPECT_THAT(desktop.journal->entries(), ElementsAre("clipboard read text"));
        if (c.text) {
            // An ASSERT, so that a failed read ends the test before value() is called on it.
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read.value(), *c.text);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
        }
        if (c.logged)
            EXPECT_THAT(log.lines(),
                        ElementsAre("out: [TextInject] The clipboard text is over 512 KiB: not read for a reply context"));
        else
            EXPECT_THAT(log.lines(), IsEmpty());
    }
}

} // namespace
} // namespace tide::text_inject
