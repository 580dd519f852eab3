#pragma once

#include "hostra/result.h"
#include "text_inject/clipboard.h"
#include "hostra/services/x11/x11_connection.h"
#include "text_inject/x11/x11_selection_answer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tide::text_inject::x11 {

// The CLIPBOARD and PRIMARY selections as this program holds, saves and puts back
// them, on a thread and X connection of its own. The callers' threads (the main thread
// sleeps while it pastes, the restore runs on a timer's thread) only queue requests;
// this thread owns the selections, answers other programs' requests for them at any
// time, and fetches every form of what other programs own.
class SelectionWorker {
public:
    static hostra::Result<std::unique_ptr<SelectionWorker>> start();
    ~SelectionWorker();
    SelectionWorker(const SelectionWorker&) = delete;
    SelectionWorker& operator=(const SelectionWorker&) = delete;

    std::future<SelectionContent> save(Selection selection);
    std::future<std::optional<ClipboardWriteFailure>> write_text(Selection selection, std::string text);
    // Only the selection's UTF-8 text, and only when it has at most `limit` bytes: a
    // larger one is given up on as soon as its size shows (it lands in `not_kept`).
    std::future<SelectionContent> read_text(Selection selection, std::size_t limit);
    std::future<PutBackOutcome> put_back(Selection selection, SelectionContent content);
    // When a window of the same X client as `window` last fetched a form of what this
    // program holds in the selection, since it was last written; waits up to `wait`.
    std::optional<std::chrono::steady_clock::time_point> fetched_by(Selection selection, Window window,
                                                                   std::chrono::milliseconds wait);
    // The X clipboard-manager protocol, as GTK's gtk_clipboard_store speaks it: asks the
    // owner of CLIPBOARD_MANAGER to convert SAVE_TARGETS, and serves its requests for
    // our forms until it answers.
    std::future<HandOverOutcome> hand_over_to_manager();

    // How long a save may take at most, its owner's slowness included.
    static constexpr std::chrono::milliseconds save_time_limit {3000};
    // How long the clipboard manager may take to copy what we hold at quit.
    static constexpr std::chrono::milliseconds hand_over_time_limit {3000};

private:
    struct Request {
        enum class Kind { Save, ReadText, WriteText, PutBack, HandOver } kind = Kind::Save;
        Selection selection = Selection::Clipboard;
        std::string text;
        std::size_t limit = 0;
        SelectionContent content;
        std::promise<SelectionContent> save_result;
        std::promise<std::optional<ClipboardWriteFailure>> write_result;
        std::promise<PutBackOutcome> put_back_result;
        std::promise<HandOverOutcome> hand_over_result;
    };
    // Which X clients fetched a form of what we hold in a selection, and when; started
    // afresh by every write. Shared with the callers' threads.
    struct Fetch {
        XID client = 0;
        std::chrono::steady_clock::time_point at;
    };
    struct FetchLog {
        std::vector<Fetch> clipboard;
        std::vector<Fetch> primary;
    };
    struct HandOver {
        std::promise<HandOverOutcome> result;
        std::chrono::steady_clock::time_point deadline;
    };
    // A save of another program's selection, one form after the other.
    struct Save {
        std::promise<SelectionContent> result;
        Atom selection = None;
        SelectionContent content;
        // The targets still to fetch, known once the owner has listed them.
        std::vector<Atom> to_fetch;
        bool listing = true;
        // The owner listed no targets: the text forms are tried without being offered.
        bool guessing = false;
        std::size_t kept_bytes = 0;
        std::chrono::steady_clock::time_point deadline;
        // The largest form kept.
        std::size_t form_limit = 0;
        // Where the owner puts the forms; a text read gives up on large forms midway, and
        // an owner still sending one must not write into a later transfer's property.
        Atom property = None;
    };
    // The one form being transferred now.
    struct Transfer {
        Atom target = None;
        std::chrono::steady_clock::time_point deadline;
        bool incremental = false;
        // Larger than one form may be: its increments are taken and dropped.
        bool over_limit = false;
        Atom type = None;
        int format = 8;
        std::string data;
    };
    enum class TransferEnd { Done, Refused, NoAnswer };

    SelectionWorker(hostra::X11Connection connection, Window window, int wake_fd);
    void run();
    void post(Request request);
    void handle_requests();
    Atom selection_atom(Selection selection) const;
    // What we hold in the selection; null for a selection we never take.
    std::optional<OwnedSelection>* owned(Atom selection);
    std::string atom_name(Atom atom);
    std::size_t form_limit();

    void begin_save(Selection selection, std::promise<SelectionContent> result);
    void begin_text_read(Selection selection, std::size_t limit, std::promise<SelectionContent> result);
    void request_form(Atom target);
    void on_transfer_notify(const XSelectionEvent& event);
    void on_transfer_chunk();
    void end_transfer(TransferEnd end);
    void keep_form(Transfer& transfer);
    void fetch_next_or_finish();

    std::optional<ClipboardWriteFailure> take_ownership(Atom selection, std::vector<OwnedForm> forms);
    PutBackOutcome put_back_content(Selection selection, const SelectionContent& content);
    void begin_hand_over(std::promise<HandOverOutcome> result);
    void end_hand_over(HandOverOutcome outcome);
    std::vector<Fetch>& fetches(Atom selection);
    void note_fetch(const XSelectionRequestEvent& request, const OwnedSelection& held);
    Time server_time();
    void handle_event(XEvent& event);

    hostra::X11Connection m_connection;
    Window m_window;
    int m_wake_fd;
    SelectionAtoms m_atoms;

    std::mutex m_requests_mutex;
    std::deque<Request> m_requests;
    bool m_quit = false;

    // Below: touched only on the worker thread.
    std::optional<OwnedSelection> m_owned_clipboard;
    std::optional<OwnedSelection> m_owned_primary;
    std::optional<Save> m_save;
    std::optional<Transfer> m_transfer;
    std::optional<HandOver> m_hand_over;
    Atom m_clipboard_manager = None;
    Atom m_save_targets = None;

    unsigned m_text_reads = 0;

    std::mutex m_fetch_mutex;
    std::condition_variable m_fetched;
    FetchLog m_fetches;

    std::thread m_thread;
};

} // namespace tide::text_inject::x11
