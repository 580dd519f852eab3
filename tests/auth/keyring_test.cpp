// These tests talk to a real Secret Service: scripts/with-test-session.sh runs an
// unlocked gnome-keyring on its own session bus.
#include "auth/libsecret/keyring_token_key_source.h"
#include "auth/sealing_token_protector.h"
#include "auth/sodium/token_cipher.h"
#include "auth/session_store.h"
#include "auth/stored_token.h"
#include "auth_test_support.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

namespace fs = std::filesystem;
using hostra::Json;
using tide::auth::KeyringTokenKeySource;
using tide::auth::SealingTokenProtector;
using tide::auth::SessionStore;
using tide::testing::FakeApp;
using tide::testing::read_text;
using tide::testing::TempFolder;
using tide::testing::write_text;

// The longest a keyring call may wait. These tests expect an answer, so running into it shows up
// as a failed call.
constexpr std::chrono::seconds kBound {10};

// Each test keeps its own key, so tests running side by side on one keyring never share.
std::string unique_key_name()
{
    // Two random draws make a clash very unlikely, even between processes. With a fixed name, a
    // key left by an earlier run would break the test that expects to find none at first.
    std::random_device random;
    return "test-" + std::to_string(random()) + "-" + std::to_string(random());
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session bus: run inside scripts/with-test-session.sh";
    }

    // GoogleTest builds a new fixture object for each test, so the name differs between tests but
    // stays the same for all the simulated runs within one.
    std::string key_name = unique_key_name();
};

TEST_F(KeyringTest, KeepsTheKeyBetweenRuns)
{
    KeyringTokenKeySource keyring(key_name, kBound);
    // The result has two layers: the outer one tells whether the keyring answered, the optional
    // inside whether it holds a key. A missing key is thus a success with an empty optional.
    auto none = keyring.find_key();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    auto key = tide::auth::generate_token_key();
    ASSERT_TRUE(key);
    ASSERT_TRUE(keyring.store_key(*key));

    // A new object with the same name plays the next start of the program and must get the same
    // bytes back.
    KeyringTokenKeySource next_run(key_name, kBound);
    auto found = next_run.find_key();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->bytes, key->bytes);

    // The keyring now holds a key, but another name must not find it.
    auto other = KeyringTokenKeySource(unique_key_name(), kBound).find_key();
    ASSERT_TRUE(other) << other.error();
    EXPECT_FALSE(*other);
}

TEST_F(KeyringTest, SessionSurvivesARestartWithoutATokenInTheClear)
{
    TempFolder temp;
    FakeApp app {temp.path() / "com.quillmarch.tide"};
    fs::path auth_file = app.app_data_dir() / "auth.json";
    // A file of an older version, tokens in the clear.
    write_text(auth_file, R"({"accessToken":"old-plain-access","refreshToken":"old-plain-refresh"})");

    // One run of the program: all objects are built anew and destroyed at the end, so the tests
    // rely on the file and the keyring to carry state over. The order of declaration matters,
    // since the protector is built from the keyring and the store from the registry and the
    // protector.
    auto run = [&](auto body) {
        KeyringTokenKeySource keyring(key_name, kBound);
        SealingTokenProtector protector(keyring);
        hostra::KvStoreRegistry registry;
        SessionStore store(registry, protector);
        auto loaded = store.load_auth_state(app);
        // A failed ASSERT returns from this lambda alone: the body is skipped, but the test goes
        // on.
        ASSERT_TRUE(loaded) << loaded.error();
        body(store, *loaded);
    };

    run([&](SessionStore& store, const tide::auth::AuthState& loaded) {
        EXPECT_EQ(loaded.access_token, "old-plain-access");
        ASSERT_TRUE(store.save_user(app, tide::auth::User {.id = "u1", .email = "e@x"}));
    });
    std::string after_user = read_text(auth_file);
    // Saving just the user is enough to remove the clear tokens from the file.
    EXPECT_EQ(after_user.find("old-plain"), std::string::npos) << after_user;

    // Reading the old tokens again shows that the save sealed them and did not drop them.
    run([&](SessionStore& store, const tide::auth::AuthState& loaded) {
        EXPECT_EQ(loaded.access_token, "old-plain-access");
        EXPECT_EQ(loaded.refresh_token, "old-plain-refresh");
        ASSERT_TRUE(store.save_tokens(app, "new-secret-access", "new-secret-refresh"));
    });
    std::string after_tokens = read_text(auth_file);
    // Both new tokens contain this word, so one search covers them.
    EXPECT_EQ(after_tokens.find("secret"), std::string::npos) << after_tokens;
    Json file = Json::parse(after_tokens);
    // The search above would also pass on a file without tokens; these checks show that they are
    // present in sealed form.
    EXPECT_TRUE(tide::auth::is_sealed_token_value(file["accessToken"]));
    EXPECT_TRUE(tide::auth::is_sealed_token_value(file["refreshToken"]));

    run([&](SessionStore& store, const tide::auth::AuthState& loaded) {
        EXPECT_EQ(loaded.access_token, "new-secret-access");
        EXPECT_EQ(loaded.refresh_token, "new-secret-refresh");
        // Written in the first run, so saving tokens in the second must have left it in place.
        EXPECT_EQ(loaded.user, (tide::auth::User {.id = "u1", .email = "e@x"}));
        EXPECT_TRUE(store.is_logged_in());
    });
}

TEST_F(KeyringTest, TokensSealedUnderAnotherKeyringKeyReadAsAbsent)
{
    TempFolder temp;
    FakeApp app {temp.path() / "com.quillmarch.tide"};
    {
        KeyringTokenKeySource keyring(key_name, kBound);
        SealingTokenProtector protector(keyring);
        hostra::KvStoreRegistry registry;
        SessionStore store(registry, protector);
        ASSERT_TRUE(store.save_tokens(app, "access", "refresh"));
    }
    // The same file read by a user whose keyring holds another key.
    KeyringTokenKeySource other_keyring(unique_key_name(), kBound);
    SealingTokenProtector protector(other_keyring);
    // Sealing makes the protector create a key under the other name. Without this step the load
    // would meet a keyring with no key, which is a different case from a wrong key.
    ASSERT_TRUE(protector.seal("creates the other key"));
    hostra::KvStoreRegistry registry;
    SessionStore store(registry, protector);
    auto loaded = store.load_auth_state(app);
    // Tokens that cannot be opened do not fail the load; they read as absent and the user counts
    // as logged out.
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->access_token, std::nullopt);
    EXPECT_EQ(loaded->refresh_token, std::nullopt);
    EXPECT_FALSE(store.is_logged_in());
}

} // namespace
