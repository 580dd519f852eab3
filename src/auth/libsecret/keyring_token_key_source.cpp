/*
 * Looks up and stores the token key as a libsecret password, with a time limit on each blocking
 * call. An operation builds a BoundedCall, hands its cancellable to libsecret and turns a GError
 * into a result whose text tells a timeout from other failures. The BoundedCall has to stay alive
 * until that text is made, because keyring_error reads its timeout flag.
 */
#include "auth/libsecret/keyring_token_key_source.h"

#include "auth/token_key_text.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tide::auth {

namespace {

constexpr const char* kKeyAttribute = "key";
constexpr const char* kItemLabel = "Quillmarch Tide sign-in protection key";

const SecretSchema* token_key_schema()
{
    // Static, so the pointer handed out stays valid. Lookup and store share this schema and its
    // one attribute; if they differed, a stored key would not be found again. The entry with the
    // null name ends the attribute list.
    static const SecretSchema schema = [] {
        SecretSchema value {};
        value.name = "com.quillmarch.tide.TokenKey";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

// A cancellable that cancels itself once `bound` has passed, from a watchdog thread:
// libsecret's blocking calls spin their own main context, so no timer of ours would run.
class BoundedCall {
public:
    // The bound counts from construction, so the object is created right before the libsecret call
    // it guards.
    explicit BoundedCall(std::chrono::milliseconds bound)
        : m_cancellable(g_cancellable_new())
        , m_watchdog([this, bound] {
            std::unique_lock lock(m_mutex);
            // The predicate absorbs spurious wake-ups and ends the wait at once if m_finished is
            // already set. A false result means the bound passed first; the flag is set before the
            // cancel, so code that sees the cancelled call also sees the reason.
            if (!m_finished_signal.wait_for(lock, bound, [this] { return m_finished; })) {
                m_timed_out = true;
                g_cancellable_cancel(m_cancellable);
            }
        })
    {
    }
    ~BoundedCall()
    {
        {
            // Setting the flag under the mutex keeps the notification from falling between the
            // watchdog's check and its sleep; if it were lost there, the join would last until the
            // bound.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_finished_signal.notify_one();
        // The thread must be over before the cancellable is released, since it may still be about
        // to cancel it.
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool timed_out() const { return m_timed_out; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished_signal;
    bool m_finished = false;
    std::atomic<bool> m_timed_out = false;
    std::thread m_watchdog; // last: it uses every member above
};

// Takes ownership of `error`: the text is copied into the message before the free, so callers must
// not touch it afterwards.
hostra::Error keyring_error(GError* error, const BoundedCall& call, std::chrono::milliseconds bound)
{
    std::string message = call.timed_out()
        ? fmt::format("the keyring did not answer within {} ms (is it locked?)", bound.count())
        : fmt::format("the Secret Service keyring is not reachable: {}", error->message);
    g_error_free(error);
    return hostra::make_error(std::move(message));
}

} // namespace

KeyringTokenKeySource::KeyringTokenKeySource(std::string key_name, std::chrono::milliseconds bound)
    : m_key_name(std::move(key_name))
    , m_bound(bound)
{
}

hostra::Result<std::optional<TokenKey>> KeyringTokenKeySource::find_key()
{
    BoundedCall call(m_bound);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(token_key_schema(), call.cancellable(), &error, kKeyAttribute,
                                                m_key_name.c_str(), nullptr);
    if (error)
        return keyring_error(error, call, m_bound);
    // No error and no secret means the keyring answered but holds no such key. That is an empty
    // result and not a failure, and the sealing code depends on the difference: empty leads to
    // storing a key, failure to the key file.
    if (!secret)
        return std::optional<TokenKey>();
    // A damaged entry is no key: the next seal replaces it.
    auto key = token_key_from_text(secret);
    secret_password_free(secret);
    return key;
}

hostra::Result<void> KeyringTokenKeySource::store_key(const TokenKey& key)
{
    std::string encoded = token_key_as_text(key);
    BoundedCall call(m_bound);
    GError* error = nullptr;
    secret_password_store_sync(token_key_schema(), SECRET_COLLECTION_DEFAULT, kItemLabel, encoded.c_str(),
                               call.cancellable(), &error, kKeyAttribute, m_key_name.c_str(), nullptr);
    // Comes before the error check, so a failed store does not leave the encoded key behind
    // either.
    explicit_bzero(encoded.data(), encoded.size());
    if (error)
        return keyring_error(error, call, m_bound);
    return {};
}

} // namespace tide::auth
