/*
 * Builds the script that forwards a page's console entries to the message handler, and turns the
 * received text into a single printable line. The script joins the values of one call with spaces
 * and then calls the original method. Escaping is left to the C++ side, which has to cope with
 * whatever text arrives.
 */
#include "hostra/page_console.h"

#include <fmt/format.h>
#include <glib.h>

namespace hostra {

// The text is a fmt format string: {0} becomes the handler name, and each brace meant for
// JavaScript is doubled.
std::string page_console_script()
{
    // Values are written as a reader of the program's output wants them: texts as they
    // are, errors as "Name: message", records as JSON, anything else as its string.
    return fmt::format(R"js(
(() => {{
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.{0};
  if (!handler) return;
  const describe = (value) => {{
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    if (value !== null && typeof value === 'object') {{
      try {{
        const json = JSON.stringify(value);
        if (json !== undefined) return json;
      }} catch {{}}
    }}
    try {{ return String(value); }} catch {{ return Object.prototype.toString.call(value); }}
  }};
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {{
    const original = console[level];
    console[level] = function (...values) {{
      try {{
        handler.postMessage(values.map(describe).join(' '));
      }} catch {{}}
      return original.apply(this, values);
    }};
  }}
}})();
)js",
                       page_console_handler);
}

std::string console_line(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Handled before decoding, because GLib reports a NUL within a given length as an
        // incomplete character.
        if (text[at] == '\0') {
            out += "\\u{0}";
            at += 1;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(text.data() + at, gssize(text.size() - at));
        if (c == gunichar(-1) || c == gunichar(-2)) {
            out += "\xef\xbf\xbd"; // U+FFFD for a byte that is not UTF-8
            // Skips one byte only, so decoding picks up again at the next valid character: 0xFF
            // followed by "a" gives U+FFFD and "a".
            at += 1;
            continue;
        }
        // With a null buffer this only returns the encoded length, which is 1 to 4 bytes.
        std::size_t length = std::size_t(g_unichar_to_utf8(c, nullptr));
        GUnicodeType type = g_unichar_type(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (type == G_UNICODE_CONTROL || type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR)
            out += fmt::format("\\u{{{:x}}}", c);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace hostra
