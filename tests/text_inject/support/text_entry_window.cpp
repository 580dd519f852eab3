/*
 * Runs the text-entry program as a child and talks to it in single lines: each query writes a
 * command and parses the one reply. open() waits for the ready line first, so the window is mapped
 * before a test uses it.
 */
#include "text_inject/support/text_entry_window.h"

#include <cstdlib>
#include <sstream>

namespace tide::testing {

using namespace std::chrono_literals;

hostra::Result<TextEntryWindow> TextEntryWindow::open(const std::string& title)
{
    // No accessibility bus runs in the test session; GTK would warn about it each time.
    setenv("NO_AT_BRIDGE", "1", 1);
    auto process = ChildProcess::spawn({TIDE_TEXT_ENTRY_WINDOW, title}, ChildProcess::Pipes::StdinAndStdout);
    if (!process)
        return std::move(process).take_error();
    auto ready = process->read_line(10s);
    if (!ready || ready->rfind("ready 0x", 0) != 0)
        return hostra::make_error("the text-entry window did not come up");
    // Skips the 8 characters of "ready 0x" and parses the rest as base 16.
    return TextEntryWindow(std::move(*process), std::stoull(ready->substr(8), nullptr, 16));
}

std::string TextEntryWindow::text()
{
    m_process.write_line("text");
    auto line = m_process.read_line(5s);
    if (!line || line->rfind("text ", 0) != 0)
        return "<no answer>";
    std::string hex = line->substr(5), bytes;
    // Two digits make one byte: "6869" becomes "hi". An empty view gives an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::array<int, 3> TextEntryWindow::clicks()
{
    m_process.write_line("clicks");
    auto line = m_process.read_line(5s);
    // A missing answer stays at -1 and cannot pass for zero clicks.
    std::array<int, 3> counts {-1, -1, -1};
    if (line && line->rfind("clicks ", 0) == 0) {
        std::istringstream numbers(line->substr(7));
        numbers >> counts[0] >> counts[1] >> counts[2];
    }
    return counts;
}

std::uint64_t active_window()
{
    auto result = run_command({"xdotool", "getactivewindow"});
    if (result.exit_code != 0)
        return 0;
    return std::stoull(result.output);
}

} // namespace tide::testing
