/*
 * Keeps a login session in memory and carries its user and tokens to and from the auth file.
 * Operations given an app handle open the file through open_auth_file, do their file work without
 * the lock, then take m_mutex to update m_state. When a save fails, the state in memory still
 * moves on and m_unsaved holds the store until a later save of it succeeds; get_auth_state sets
 * off that retry.
 */
#include "auth/session_store.h"

#include "hostra/debug_text.h"
#include "auth/stored_token.h"
#include "hostra/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tide::auth {

using hostra::Result;

namespace {

constexpr std::string_view kAuthFile = "auth.json";
// These keys are the format on disk. A login stored under another name would read as absent, and
// an absent key is not reported as a problem.
constexpr std::string_view kAccessTokenKey = "accessToken";
constexpr std::string_view kRefreshTokenKey = "refreshToken";
constexpr std::string_view kUserKey = "user";

} // namespace

SessionStore::SessionStore(hostra::KvStoreRegistry& stores, TokenProtector& protector)
    : m_stores(stores)
    , m_protector(protector)
{
}

// The store is opened first because the protector needs the folder its file lies in. Callers take
// the store from here, not from m_stores, so that begin_operation() has run before they seal or
// open a token.
Result<std::shared_ptr<hostra::KvStore>> SessionStore::open_auth_file(hostra::AppHandle& app)
{
    auto store = HOSTRA_TRY(m_stores.open(app, kAuthFile));
    m_protector.begin_operation(store->path().parent_path());
    return store;
}

// Reads each key on its own, so one bad value does not cost the others. With a good access token,
// a number under "refreshToken" and a valid user, the result holds the access token and the user,
// and the problem names only "refreshToken".
Result<AuthState> SessionStore::load_auth_state(hostra::AppHandle& app)
{
    auto store = HOSTRA_TRY(open_auth_file(app));
    AuthState loaded;
    // Each stored key that is there but cannot be used, with why.
    std::vector<std::string> dropped;
    auto read_token = [&](std::string_view key) -> std::optional<std::string> {
        auto value = store->get(key);
        // A missing key is what a logged-out file looks like, so it is not counted as dropped.
        if (!value)
            return std::nullopt;
        // Checked here because token_from_stored_value gives nothing both for a wrong type and for
        // a token that cannot be opened, and the two get different messages.
        if (!value->is_string()) {
            dropped.push_back(fmt::format("\"{}\" is not a string", key));
            return std::nullopt;
        }
        auto token = token_from_stored_value(value, m_protector);
        if (!token)
            dropped.push_back(fmt::format("\"{}\" cannot be opened", key));
        return token;
    };
    loaded.access_token = read_token(kAccessTokenKey);
    loaded.refresh_token = read_token(kRefreshTokenKey);
    if (auto stored_user = store->get(kUserKey)) {
        auto user = user_from_json_value(*stored_user);
        if (user)
            loaded.user = std::move(*user);
        else
            dropped.push_back(fmt::format("\"{}\" does not read ({})", kUserKey, user.error()));
    }

    // Taken before note_damage() below, so it holds only what the store itself had found.
    std::optional<std::string> problem = store->damage();
    if (!dropped.empty()) {
        std::string joined = fmt::format("{}", fmt::join(dropped, ", "));
        // Like a file that does not parse, it is kept aside before a login replaces it.
        store->note_damage(fmt::format("holds a login that cannot be read ({})", joined));
        // Damage to the file as a whole outranks the dropped fields, which are named only when the
        // store reported nothing.
        problem = problem ? *problem : fmt::format("holds a login that cannot be read ({})", joined);
    }
    if (problem)
        hostra::log_err(fmt::format("[Auth] The stored login could not be read: {} {}; it is kept aside at the next save",
                                    store->path().string(), *problem));

    std::lock_guard lock(m_mutex);
    // Replaces the whole state. Styles and a selection set before this load are gone, since
    // nothing above fills them in.
    m_state = loaded;
    m_stored_login_problem = problem;
    m_logged_in_since_load = false;
    hostra::log_out(fmt::format("[Auth] Loaded auth state, logged in: {}", loaded.user.has_value()));
    return loaded;
}

std::optional<std::string> SessionStore::stored_login_problem()
{
    std::lock_guard lock(m_mutex);
    return m_stored_login_problem;
}

Result<void> SessionStore::save_tokens(hostra::AppHandle& app, const std::string& access_token,
                                       const std::string& refresh_token)
{
    auto store = HOSTRA_TRY(open_auth_file(app));
    // Both sealed before either is set, so a failure leaves the file's store untouched.
    auto sealed_access = HOSTRA_TRY(protected_for_storage(access_token));
    auto sealed_refresh = HOSTRA_TRY(protected_for_storage(refresh_token));
    // From here on there is no early return before memory is updated, whatever save() gives.
    store->set(kAccessTokenKey, std::move(sealed_access));
    store->set(kRefreshTokenKey, std::move(sealed_refresh));
    auto saved = store->save();
    {
        std::lock_guard lock(m_mutex);
        m_state.access_token = access_token;
        m_state.refresh_token = refresh_token;
        // Set even when the save failed: a login held in memory is enough for
        // stored_login_unreadable() to turn false.
        m_logged_in_since_load = true;
        if (saved)
            hostra::log_out("[Auth] Tokens saved");
    }
    // Comes after the locked block because note_unsaved and note_saved lock m_mutex themselves,
    // and a std::mutex must not be locked twice by one thread.
    if (!saved) {
        note_unsaved(store, "Tokens kept in memory", saved.error(), false);
        return saved;
    }
    note_saved(store);
    return {};
}

void SessionStore::note_unsaved(std::shared_ptr<hostra::KvStore> store, std::string_view what, const std::string& error,
                                bool every_time)
{
    std::lock_guard lock(m_mutex);
    // An empty m_unsaved marks the first failure. Two failed saves in a row without every_time
    // give one log line; the second only replaces the remembered store.
    if (!m_unsaved || every_time)
        hostra::log_err(fmt::format("[Auth] {}; the auth file could not be saved and is saved again when it can be: {}",
                                    what, error));
    m_unsaved = std::move(store);
}

void SessionStore::note_saved(const std::shared_ptr<hostra::KvStore>& store)
{
    std::lock_guard lock(m_mutex);
    // An ordinary save, with nothing remembered, leaves here without a log line. So does the save
    // of a different store object, which says nothing about the remembered one.
    if (m_unsaved != store)
        return;
    m_unsaved.reset();
    hostra::log_out("[Auth] The auth file is saved again");
}

void SessionStore::retry_unsaved()
{
    std::shared_ptr<hostra::KvStore> store;
    {
        std::lock_guard lock(m_mutex);
        // The copied pointer keeps the store alive while it is saved outside the lock.
        store = m_unsaved;
    }
    // Another thread may have replaced m_unsaved during the save; note_saved compares again and
    // then leaves the newer mark in place.
    if (store && store->save())
        note_saved(store);
}

Result<hostra::Json> SessionStore::protected_for_storage(const std::string& token)
{
    auto sealed = stored_token_value(token, m_protector);
    // The reason can be passed on as it is, since seal() promises error texts without the token.
    if (!sealed)
        return hostra::make_error(fmt::format("Could not protect the tokens for storage: {}", sealed.error()));
    return sealed;
}

// Tokens an older version wrote in the clear are rewritten sealed whenever the file is
// saved. One that cannot be sealed now stays as it is: dropping it would end a login
// that still works.
void SessionStore::reseal_plain_tokens(hostra::KvStore& store)
{
    for (auto key : {kAccessTokenKey, kRefreshTokenKey}) {
        auto value = store.get(key);
        // A sealed value must not be sealed again: opening it would then give back a sealed text
        // instead of the token.
        if (!value || !value->is_string() || is_sealed_token_value(*value))
            continue;
        if (auto sealed = stored_token_value(value->get_ref<const std::string&>(), m_protector))
            store.set(key, std::move(*sealed));
    }
}

Result<void> SessionStore::save_user(hostra::AppHandle& app, const User& user)
{
    auto store = HOSTRA_TRY(open_auth_file(app));
    store->set(kUserKey, user_to_json_value(user));
    // Runs before save() so that resealed tokens go out in the same write. save_tokens needs no
    // such step, as it replaces both values with sealed ones.
    reseal_plain_tokens(*store);
    auto saved = store->save();
    {
        // As the tokens are: a login that cannot be written is in force for this run.
        std::lock_guard lock(m_mutex);
        m_state.user = user;
        if (saved)
            hostra::log_out(fmt::format("[Auth] User saved: {}", user.email));
    }
    if (!saved) {
        note_unsaved(store, "User kept in memory", saved.error(), false);
        return saved;
    }
    note_saved(store);
    return {};
}

Result<void> SessionStore::clear_auth(hostra::AppHandle& app)
{
    auto store = HOSTRA_TRY(open_auth_file(app));
    store->remove(kAccessTokenKey);
    store->remove(kRefreshTokenKey);
    store->remove(kUserKey);
    auto saved = store->save();
    {
        std::lock_guard lock(m_mutex);
        // Styles and the selected style go with the login, while m_stored_login_problem and
        // m_logged_in_since_load stay as they are.
        m_state = AuthState {};
        if (saved)
            hostra::log_out("[Auth] Auth data cleared");
    }
    if (saved)
        note_saved(store);
    else
        note_unsaved(store, "Auth data cleared in memory", saved.error(), true);
    // Unlike in save_user, a failed save is not returned: the session in memory has ended, and the
    // file is left to the log line and the retry.
    return {};
}

// True from a load that found a problem until save_tokens takes a new pair. stored_login_problem()
// still gives its text after that.
bool SessionStore::stored_login_unreadable()
{
    std::lock_guard lock(m_mutex);
    return m_stored_login_problem.has_value() && !m_logged_in_since_load;
}

// Both tokens must be present; the user is not looked at.
bool SessionStore::is_logged_in()
{
    std::lock_guard lock(m_mutex);
    return m_state.access_token.has_value() && m_state.refresh_token.has_value();
}

AuthState SessionStore::get_auth_state()
{
    // Must finish before the lock below is taken, since the retry locks m_mutex itself.
    retry_unsaved();
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::vector<Style> SessionStore::get_styles()
{
    std::lock_guard lock(m_mutex);
    return m_state.styles;
}

void SessionStore::set_styles(std::vector<Style> styles)
{
    std::lock_guard lock(m_mutex);
    m_state.styles = std::move(styles);
    // Counts the member because the parameter has been moved from.
    hostra::log_out(fmt::format("[Auth] Styles updated: {} styles loaded", m_state.styles.size()));
}

// The selected id is not checked when it is set, so it may match no style. With "b" selected and
// only style "a" loaded this gives nothing; once set_styles brings "a" and "b", it gives "b".
std::optional<Style> SessionStore::get_selected_style()
{
    std::lock_guard lock(m_mutex);
    if (!m_state.selected_style_id)
        return std::nullopt;
    auto it = std::find_if(m_state.styles.begin(), m_state.styles.end(),
                           [&](const Style& style) { return style.id == *m_state.selected_style_id; });
    if (it == m_state.styles.end())
        return std::nullopt;
    return *it;
}

void SessionStore::set_selected_style(std::optional<std::string> style_id)
{
    std::lock_guard lock(m_mutex);
    m_state.selected_style_id = std::move(style_id);
    hostra::log_out(fmt::format("[Auth] Selected style: {}", hostra::debug_optional(m_state.selected_style_id)));
}

} // namespace tide::auth
