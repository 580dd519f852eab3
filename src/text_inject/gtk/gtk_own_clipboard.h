#pragma once

#include "text_inject/clipboard.h"

#include <memory>

namespace tide::text_inject::gtk {

// The clipboard as text insertion saves it: through GTK when a window of this process
// owns the selection, through the given clipboard otherwise. The page owns the
// clipboard once the user copies inside it, and GTK answers for it on the main thread;
// a paste runs on that very thread, so a read through the X server would wait for an
// answer that cannot come before it gives up, and the user's copy would be lost. GTK
// hands its own selection over directly, without the server.
class GtkOwnClipboard final : public Clipboard {
public:
    explicit GtkOwnClipboard(std::shared_ptr<Clipboard> system) : m_system(std::move(system)) { }

    SelectionContent save(Selection selection) override;
    // The page's own copies are small: read whole, as a save reads them. On the main
    // thread another program's text is read with the main loop running.
    SelectionContent read_text(Selection selection, std::size_t limit) override;
    std::optional<ClipboardWriteFailure> write_text(Selection selection, std::string_view text) override
    {
        return m_system->write_text(selection, text);
    }
    PutBackOutcome put_back(Selection selection, const SelectionContent& content) override
    {
        return m_system->put_back(selection, content);
    }
    std::optional<std::chrono::steady_clock::time_point> fetched_by(Selection selection, WindowHandle window,
                                                                   std::chrono::milliseconds wait) override
    {
        return m_system->fetched_by(selection, window, wait);
    }
    HandOverOutcome hand_over_to_manager() override { return m_system->hand_over_to_manager(); }

private:
    std::shared_ptr<Clipboard> m_system;
};

} // namespace tide::text_inject::gtk
