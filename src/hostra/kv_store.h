#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace hostra {

// A JSON object kept in one file of the application data folder. Changes live in memory
// until save(), which replaces the whole file at once: a crash during a save leaves the
// old file or the new one, never a mix. Safe to use from any thread.
class KvStore {
public:
    KvStore(const KvStore&) = delete;
    KvStore& operator=(const KvStore&) = delete;

    // A copy of the value under the key, or nothing.
    std::optional<Json> get(std::string_view key) const;
    void set(std::string_view key, Json value);
    // True when the key was there.
    bool remove(std::string_view key);
    // A copy of the whole object, keys in their order.
    Json contents() const;
    void clear();
    // Forgets the changes not saved and takes the file's contents again.
    void reload();
    // The file's contents parsed but a reader could not use part of them: like a file that
    // did not parse, it is kept beside itself before the next save replaces it. `why` ends
    // the sentence that starts with the file's path. A damage already noted is kept.
    void note_damage(std::string why);
    // Why the file could not be used as read, until a save kept it aside.
    std::optional<std::string> damage() const;
    // Writes every key to the file (mode 0600; a missing folder is created with 0700).
    // A file that was damaged when it was read is first kept beside it, once, with a
    // log line, so that nothing it held disappears without a trace.
    Result<void> save();

    const std::filesystem::path& path() const { return m_path; }

private:
    friend class KvStoreRegistry;
    KvStore(std::filesystem::path path, Json contents, std::optional<std::string> damage);

    const std::filesystem::path m_path;
    // Guards the contents and the snapshot count.
    mutable std::mutex m_mutex;
    Json m_contents;
    std::uint64_t m_snapshots_taken = 0;
    // Serialises the writes, so that the file ends with the newest snapshot whatever
    // order concurrent saves reach it in. Never held together with m_mutex.
    mutable std::mutex m_write_mutex;
    std::uint64_t m_snapshot_written = 0;
    // Guarded by m_write_mutex: why the file on disk could not be used, until it is kept.
    std::optional<std::string> m_damage;
};

// Hands out stores by file. Every open of the same file yields the same store, so the
// file is read only by the first open and every user of it sees the others' changes.
class KvStoreRegistry {
public:
    // The one registry of the running program.
    static KvStoreRegistry& process_wide();

    // The store of `file_name` in the application data folder. A missing or damaged
    // file gives an empty store (see read_store_file); only a folder that cannot be
    // resolved or a file name that is not a plain name fails.
    Result<std::shared_ptr<KvStore>> open(const AppHandle& app, std::string_view file_name);
    Result<std::shared_ptr<KvStore>> open_path(const std::filesystem::path& path);

private:
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::shared_ptr<KvStore>> m_stores;
};

} // namespace hostra
