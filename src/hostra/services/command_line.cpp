/*
 * Copies each argument through GLib's UTF-8 repair into an owned string, freeing GLib's copy each
 * time; a negative argc gives an empty list.
 */
#include "hostra/services/command_line.h"

#include <glib.h>

#include <memory>

namespace hostra {

std::vector<std::string> command_line_as_text(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? argc : 0);
    for (int i = 0; i < argc; ++i) {
        std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(argv[i], -1), g_free);
        arguments.emplace_back(valid.get());
    }
    return arguments;
}

} // namespace hostra
