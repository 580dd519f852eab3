/*
 * Keeps JSON objects in memory and saves them to files, with one shared KvStore per path handed
 * out by the registry. One mutex guards a store's contents and its snapshot counter; a second
 * guards the file write, the damage note and the number of the last written snapshot. No method
 * holds both at once, so reads and changes go on while a save is writing to disk. Changes reach
 * the file through save alone.
 */
#include "hostra/kv_store.h"

#include "hostra/kv_store_file.h"
#include "hostra/log.h"

#include <fmt/format.h>

namespace hostra {

namespace fs = std::filesystem;

KvStore::KvStore(fs::path path, Json contents, std::optional<std::string> damage)
    : m_path(std::move(path))
    , m_contents(std::move(contents))
    , m_damage(std::move(damage))
{
}

std::optional<Json> KvStore::get(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_contents.find(key);
    if (it == m_contents.end())
        return std::nullopt;
    // Returns a copy, which stays valid after the lock is released.
    return *it;
}

void KvStore::set(std::string_view key, Json value)
{
    std::lock_guard lock(m_mutex);
    m_contents[std::string(key)] = std::move(value);
}

bool KvStore::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    return m_contents.erase(std::string(key)) > 0;
}

Json KvStore::contents() const
{
    std::lock_guard lock(m_mutex);
    return m_contents;
}

void KvStore::clear()
{
    std::lock_guard lock(m_mutex);
    m_contents = Json::object();
}

void KvStore::reload()
{
    auto file = read_store_file(m_path);
    {
        std::lock_guard lock(m_mutex);
        m_contents = std::move(file.object);
    }
    std::lock_guard write_lock(m_write_mutex);
    m_damage = std::move(file.damage);
}

void KvStore::note_damage(std::string why)
{
    std::lock_guard write_lock(m_write_mutex);
    // The first reason stays until a save or reload settles it.
    if (!m_damage)
        m_damage = std::move(why);
}

std::optional<std::string> KvStore::damage() const
{
    std::lock_guard write_lock(m_write_mutex);
    return m_damage;
}

Result<void> KvStore::save()
{
    std::string text;
    std::uint64_t snapshot = 0;
    {
        std::lock_guard lock(m_mutex);
        try {
            text = m_contents.dump(2) + "\n";
        } catch (const Json::exception& error) {
            // Only text that is not UTF-8 gets here; storing it would make the file unreadable.
            return make_error(fmt::format("failed to write {}: {}", m_path.string(), error.what()));
        }
        // Numbered under the same lock as the dump, so a higher number always means equal or newer
        // contents.
        snapshot = ++m_snapshots_taken;
    }
    std::lock_guard write_lock(m_write_mutex);
    // A newer snapshot is already in the file: it holds every change of this one.
    if (snapshot < m_snapshot_written)
        return {};
    // The damaged file is set aside before it is replaced. If that fails, the note stays, the file
    // is not overwritten and the next save tries again.
    if (m_damage) {
        auto kept = HOSTRA_TRY(keep_damaged_file(m_path));
        if (kept)
            log_err(fmt::format("[Hostra] {} {}; the damaged file is kept as {}", m_path.string(), *m_damage,
                                kept->string()));
        m_damage.reset();
    }
    HOSTRA_TRY(replace_file_atomically(m_path, text));
    // Recorded after a successful replace, so a failed write never makes an older waiting save
    // skip its own.
    m_snapshot_written = snapshot;
    return {};
}

KvStoreRegistry& KvStoreRegistry::process_wide()
{
    static KvStoreRegistry registry;
    return registry;
}

Result<std::shared_ptr<KvStore>> KvStoreRegistry::open(const AppHandle& app, std::string_view file_name)
{
    fs::path name(file_name);
    // "a/b" differs from its last component "b" and is refused; "." and ".." equal theirs, so they
    // need their own tests.
    bool plain_name = !file_name.empty() && file_name.find('\0') == std::string_view::npos && name == name.filename()
        && name != "." && name != "..";
    if (!plain_name)
        return make_error(fmt::format("invalid store file name `{}`: a plain file name is required", file_name));
    fs::path folder = app.app_data_dir();
    if (folder.empty())
        return make_error("the application data folder could not be resolved");
    return open_path(folder / name);
}

Result<std::shared_ptr<KvStore>> KvStoreRegistry::open_path(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error)
        return make_error(fmt::format("failed to resolve {}: {}", path.string(), error.message()));

    // Held across lookup, read and insert, so two threads opening one path get the same store.
    std::lock_guard lock(m_mutex);
    auto it = m_stores.find(absolute);
    if (it != m_stores.end())
        return it->second;
    // Runs before this path has a store here, so no save from this registry can be using a
    // temporary.
    remove_stale_temporaries(absolute);
    auto file = read_store_file(absolute);
    auto store = std::shared_ptr<KvStore>(new KvStore(absolute, std::move(file.object), std::move(file.damage)));
    m_stores.emplace(absolute, store);
    return store;
}

} // namespace hostra
