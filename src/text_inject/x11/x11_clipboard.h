#pragma once

#include "text_inject/clipboard.h"
#include "text_inject/x11/x11_selection_worker.h"

#include <memory>
#include <mutex>

namespace tide::text_inject::x11 {

// The X11 CLIPBOARD and PRIMARY selections. The selection thread starts on first use
// and then serves what this program put in them for as long as the program runs; while
// there is no display, saves and writes fail as an unreachable clipboard and are tried
// afresh.
class X11Clipboard final : public Clipboard {
public:
    SelectionContent save(Selection selection) override;
    SelectionContent read_text(Selection selection, std::size_t limit) override;
    std::optional<ClipboardWriteFailure> write_text(Selection selection, std::string_view text) override;
    PutBackOutcome put_back(Selection selection, const SelectionContent& content) override;
    std::optional<std::chrono::steady_clock::time_point> fetched_by(Selection selection, WindowHandle window,
                                                                   std::chrono::milliseconds wait) override;
    HandOverOutcome hand_over_to_manager() override;

private:
    SelectionWorker* worker();

    std::mutex m_mutex;
    std::unique_ptr<SelectionWorker> m_worker;
};

} // namespace tide::text_inject::x11
