#include "hostra/debug_text.h"

#include <fmt/format.h>
#include <glib.h>

namespace hostra {

namespace {

// Characters that would be invisible, ambiguous or would join the quote before them:
// controls, format and unassigned code points, separators other than the plain space,
// and marks that combine with the preceding character.
bool needs_escape(gunichar c)
{
    if (c == ' ')
        return false;
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

void append_char(std::string& out, gunichar c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\0':
        out += "\\0";
        return;
    default:
        break;
    }
    if (needs_escape(c)) {
        out += fmt::format("\\u{{{:x}}}", c);
        return;
    }
    char utf8[6];
    out.append(utf8, std::size_t(g_unichar_to_utf8(c, utf8)));
}

} // namespace

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    const char* position = text.data();
    const char* end = text.data() + text.size();
    while (position < end) {
        // GLib's decoder rejects an embedded NUL, which is still a character here.
        if (*position == '\0') {
            append_char(out, 0);
            ++position;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(position, end - position);
        if (c == gunichar(-1) || c == gunichar(-2)) {
            // Not UTF-8: shown as the replacement character, one byte at a time.
            append_char(out, 0xFFFD);
            ++position;
            continue;
        }
        append_char(out, c);
        position = g_utf8_next_char(position);
    }
    out += '"';
    return out;
}

std::string debug_list(std::span<const std::string> texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out += ", ";
        out += debug_quoted(texts[i]);
    }
    out += ']';
    return out;
}

std::string debug_optional(const std::optional<std::string>& text)
{
    if (!text)
        return "None";
    return fmt::format("Some({})", debug_quoted(*text));
}

} // namespace hostra
