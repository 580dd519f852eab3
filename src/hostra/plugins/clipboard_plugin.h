/*
 * Exposes a ClipboardReader, supplied at construction, as a plugin, with reading as its single
 * command.
 */
#pragma once

#include "hostra/plugin.h"
#include "hostra/services/clipboard_reader.h"

#include <memory>

namespace hostra {

// "plugin:clipboard-manager|read_text": the text the user copied.
class ClipboardPlugin final : public Plugin {
public:
    explicit ClipboardPlugin(std::unique_ptr<ClipboardReader> reader) : m_reader(std::move(reader)) { }
    std::string_view name() const override { return "clipboard-manager"; }
    Result<Json> invoke(const PluginCall& call) override;

private:
    // Must not be null, since invoke() dereferences it for "read_text".
    std::unique_ptr<ClipboardReader> m_reader;
};

} // namespace hostra
