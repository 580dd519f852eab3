#pragma once

#include <string>
#include <string_view>

namespace hostra {

// The page's console reaches the program's standard output: a document-start script
// copies every console entry of the page, formatted as one text, to this message handler.
inline constexpr const char* page_console_handler = "hostra_console";

// The script that wraps the page's console methods. Each entry still goes to the web
// view's own console as well.
std::string page_console_script();

// One console entry as one output line: line breaks and other control characters are
// written as escapes, so a page text can neither split nor forge the program's lines.
std::string console_line(std::string_view text);

} // namespace hostra
