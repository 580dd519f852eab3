#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard.h"
#include "text_inject/x11/x11_connection.h"
#include "text_inject/x11/x11_selection_answer.h"

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tide::text_inject::x11 {

// The CLIPBOARD selection as this program holds and reads it, on a thread and X
// connection of its own. The callers' threads (the main thread sleeps while it pastes,
// restore threads come and go) only queue requests; this thread owns the selection,
// answers other programs' requests for it at any time, and fetches text they own.
class SelectionWorker {
public:
    static hostra::Result<std::unique_ptr<SelectionWorker>> start();
    ~SelectionWorker();
    SelectionWorker(const SelectionWorker&) = delete;
    SelectionWorker& operator=(const SelectionWorker&) = delete;

    std::future<ClipboardRead> read_text();
    std::future<std::optional<ClipboardWriteFailure>> write_text(std::string text);

private:
    struct Request {
        enum class Kind { Read, Write } kind = Kind::Read;
        std::string text;
        std::promise<ClipboardRead> read_result;
        std::promise<std::optional<ClipboardWriteFailure>> write_result;
    };
    // A read of another program's selection, waiting for its answer.
    struct Transfer {
        std::promise<ClipboardRead> result;
        std::chrono::steady_clock::time_point deadline;
        bool incremental = false;
        Atom type = None;
        std::string data;
    };

    SelectionWorker(X11Connection connection, Window window, int wake_fd);
    void run();
    void post(Request request);
    void handle_requests();
    void begin_read(std::promise<ClipboardRead> result);
    std::optional<ClipboardWriteFailure> take_ownership(std::string text);
    Time server_time();
    void handle_event(XEvent& event);
    void on_transfer_notify(const XSelectionEvent& event);
    void on_transfer_chunk();
    void finish_transfer(ClipboardRead outcome);

    X11Connection m_connection;
    Window m_window;
    int m_wake_fd;
    SelectionAtoms m_atoms;

    std::mutex m_requests_mutex;
    std::deque<Request> m_requests;
    bool m_quit = false;

    // Below: touched only on the worker thread.
    std::optional<OwnedSelection> m_owned;
    std::optional<Transfer> m_transfer;
    std::thread m_thread;
};

} // namespace tide::text_inject::x11
