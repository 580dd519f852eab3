/*
 * Implements the text commands for a build where text insertion is unavailable: an insertion
 * returns the unavailable result under its command name, the cursor position is null, and the
 * remaining calls do nothing.
 */
#include "text_inject/text_commands.h"
#include "lib/unavailable.h"

namespace tide::text_inject {

namespace {

class UnavailableTextCommands final : public TextCommands {
public:
    hostra::Result<void> inject_text(const std::string&, const std::string&) override
    {
        return unavailable("inject_text_cmd");
    }
    void save_focused_window() override { }
    hostra::Json get_cursor_position() override { return nullptr; }
    void start_mouse_hook(hostra::AppHandle&) override { }
    void stop_mouse_hook() override { }
};

} // namespace

std::unique_ptr<TextCommands> make_text_commands() { return std::make_unique<UnavailableTextCommands>(); }

} // namespace tide::text_inject
