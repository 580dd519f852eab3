/*
 * Tests the way a login token takes to disk and back: sealing it with a key, wrapping the seal in
 * a stored value, finding or creating the key, and saving through the session store. The cipher
 * tests call seal_text and open_text directly, while the protector tests use a fake keyring that
 * can be made unreachable and that counts its calls. A restart is imitated by building a new
 * protector, and a new store where one is used, over the same key source and folder, so only what
 * was kept there carries over. begin_operation has to come before a seal that may need the key
 * file, because it supplies the folder. The last tests drive the key file source alone.
 */
#include "auth/file_token_key_source.h"
#include "auth/sealing_token_protector.h"
#include "auth/session_store.h"
#include "auth/sodium/token_cipher.h"
#include "auth/stored_token.h"
#include "auth_test_support.h"
#include "support/fake_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using hostra::Json;
using tide::auth::SealingTokenProtector;
using tide::auth::TokenKey;
using tide::testing::CapturedLog;
using tide::testing::FakeApp;
using tide::testing::FakeTokenKeySource;
using tide::testing::FakeTokenProtector;
using tide::testing::read_text;
using tide::testing::TempFolder;

TokenKey new_key()
{
    auto key = tide::auth::generate_token_key();
    // EXPECT is used because ASSERT returns without a value, which a function returning a key does
    // not allow.
    EXPECT_TRUE(key) << key.error();
    return *key;
}

TEST(TokenCipher, OpensOnlyWhatItsOwnKeySealedUnchanged)
{
    TokenKey key = new_key();
    TokenKey other = new_key();
    // Equal keys would make the check with the other key below meaningless.
    EXPECT_NE(key.bytes, other.bytes);

    // The binary token is built with an explicit length of 8, because without it the string would
    // end at the zero byte after "bin".
    for (std::string token : {std::string(), std::string("eyJhbGciOiJIUzI1NiJ9.e30.sig"), std::string(4096, 'x'),
                              std::string("bin\0ary\xff", 8)}) {
        auto sealed = tide::auth::seal_text(key, token);
        ASSERT_TRUE(sealed) << sealed.error();
        // Searching for an empty string succeeds at position 0, so the empty token has to be left
        // out of this check.
        if (!token.empty()) {
            EXPECT_EQ(sealed->find(token), std::string::npos);
        }
        EXPECT_EQ(tide::auth::open_text(key, *sealed), token);
        EXPECT_EQ(tide::auth::open_text(other, *sealed), std::nullopt);

        // Any changed character breaks the seal.
        for (std::size_t i = 0; i < sealed->size(); i += 7) {
            std::string changed = *sealed;
            // A character that already is 'A' becomes 'B', so the text differs from the seal at
            // every position tried.
            changed[i] = changed[i] == 'A' ? 'B' : 'A';
            EXPECT_EQ(tide::auth::open_text(key, changed), std::nullopt) << "changed at " << i;
        }
        // The cut relies on a seal of at least four characters, even for the empty token: with
        // fewer the unsigned subtraction would wrap and substr would return the whole seal.
        EXPECT_EQ(tide::auth::open_text(key, sealed->substr(0, sealed->size() - 4)), std::nullopt);
    }
}

TEST(TokenCipher, SealingTheSameTokenTwiceGivesDifferentTexts)
{
    TokenKey key = new_key();
    // Equal seals would show anyone reading the file that two stored tokens are the same.
    EXPECT_NE(*tide::auth::seal_text(key, "t"), *tide::auth::seal_text(key, "t"));
}

TEST(TokenCipher, RejectsTextThatIsNoSeal)
{
    TokenKey key = new_key();
    // "fake-61" has the form FakeTokenProtector gives to "a", so the real cipher must refuse what
    // the fake would produce.
    for (const char* text : {"", "a", "not base64 !!", "AAAA", "fake-61"})
        EXPECT_EQ(tide::auth::open_text(key, text), std::nullopt) << text;
}

TEST(StoredToken, TellsSealedValuesFromPlainOnes)
{
    FakeTokenProtector protector;
    auto stored = tide::auth::stored_token_value("tok", protector);
    ASSERT_TRUE(stored);
    // The fake seal is "fake-" and the token's bytes in hex: 't', 'o', 'k' are 74, 6f, 6b. The
    // prefix in front is what marks the value as sealed.
    EXPECT_EQ(*stored, Json("tide-sealed:v1:fake-746f6b"));
    EXPECT_TRUE(tide::auth::is_sealed_token_value(*stored));

    struct Case {
        // An empty optional stands for an absent value, which is a different case from a JSON null
        // that is present.
        std::optional<Json> stored;
        std::optional<std::string> token;
    };
    // A string without the prefix is taken as the token itself, even when empty. One with the
    // prefix that does not open gives no token, so the sealed text is never passed on as if it
    // were one.
    const Case cases[] = {
        {*stored, "tok"},
        {Json("plain-token"), "plain-token"},
        {Json(""), ""},
        {Json("tide-sealed:v1:"), std::nullopt},
        {Json("tide-sealed:v1:damaged"), std::nullopt},
        {Json(5), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({"tok"}), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tide::auth::token_from_stored_value(c.stored, protector), c.token)
            << (c.stored ? c.stored->dump() : "absent");
}

TEST(SealingTokenProtector, CreatesAndKeepsAKeyOnTheFirstSeal)
{
    FakeTokenKeySource keys;
    SealingTokenProtector protector(keys);
    // Opening never creates a key.
    EXPECT_EQ(protector.open("anything"), std::nullopt);
    EXPECT_FALSE(keys.kept);

    auto sealed = protector.seal("tok");
    ASSERT_TRUE(sealed) << sealed.error();
    ASSERT_TRUE(keys.kept);
    EXPECT_EQ(keys.store_calls, 1);
    EXPECT_EQ(protector.open(*sealed), "tok");
    ASSERT_TRUE(protector.seal("again"));
    // The second seal reuses the key: storing another would leave the first seal without its key.
    EXPECT_EQ(keys.store_calls, 1);

    // Another run finds the kept key and opens what this one sealed.
    SealingTokenProtector next_run(keys);
    EXPECT_EQ(next_run.open(*sealed), "tok");
    EXPECT_EQ(keys.store_calls, 1);
}

TEST(SealingTokenProtector, WithoutAKeyringTheKeyFileSealsAndAKeyringThatAppearsTakesItOver)
{
    TempFolder temp;
    FakeTokenKeySource keys;
    keys.reachable = false;
    SealingTokenProtector protector(keys);

    // Without a folder to keep a key file in, nothing can be sealed.
    auto refused = protector.seal("tok");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "keyring unreachable");

    // Capturing starts after the refused seal, so the log lines checked below come only from the
    // operations that follow.
    CapturedLog log;
    protector.begin_operation(temp.path());
    auto sealed = protector.seal("tok");
    ASSERT_TRUE(sealed) << sealed.error();
    const fs::path key_file = temp.path() / "token-key.json";
    // Masking with perms::all leaves just the read, write and execute bits, which must come to
    // 0600.
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(key_file).find("tok"), std::string::npos);
    // Only the difference matters: the first seal may ask the keyring any number of times, the
    // second must add none.
    int finds = keys.find_calls;
    ASSERT_TRUE(protector.seal("second token of the same save"));
    EXPECT_EQ(keys.find_calls, finds) << "the keyring was asked twice in one operation";
    EXPECT_EQ(protector.open(*sealed), "tok");
    EXPECT_THAT(log.lines(), testing::ElementsAre("err: [Auth] No keyring answers (keyring unreachable); the tokens "
                                                  "are sealed with a key kept in " + key_file.string()));

    // Another run without a keyring opens what this one sealed with the same file.
    SealingTokenProtector next_run(keys);
    next_run.begin_operation(temp.path());
    EXPECT_EQ(next_run.open(*sealed), "tok");

    // The keyring appears: the next operation hands it the file's key, and the file goes.
    keys.reachable = true;
    // This protector has already met an unreachable keyring, and within one operation the keyring
    // is not asked again, so a new operation has to begin first.
    next_run.begin_operation(temp.path());
    auto resealed = next_run.seal("new");
    ASSERT_TRUE(resealed);
    ASSERT_TRUE(keys.kept);
    EXPECT_FALSE(fs::exists(key_file));
    SealingTokenProtector with_keyring(keys);
    with_keyring.begin_operation(temp.path());
    // This token was sealed under the file's key, so opening it shows that the keyring received
    // that same key and not a fresh one.
    EXPECT_EQ(with_keyring.open(*sealed), "tok");
    EXPECT_EQ(with_keyring.open(*resealed), "new");
    // One line a run, no more.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(SealingTokenProtector, AKeyFileThatCannotBeWrittenFailsTheSeal)
{
    TempFolder temp;
    FakeTokenKeySource keys;
    keys.reachable = false;
    SealingTokenProtector protector(keys);
    // A regular file where the folder should be makes the write fail whatever rights the test runs
    // with.
    tide::testing::write_text(temp.path() / "in-the-way", "a file, not a folder");
    protector.begin_operation(temp.path() / "in-the-way");
    auto refused = protector.seal("tok");
    ASSERT_FALSE(refused);
    // The error joins both causes, the keyring's first and then the file's.
    EXPECT_THAT(refused.error(), testing::StartsWith("keyring unreachable; failed to "));
    EXPECT_EQ(refused.error().find("tok\""), std::string::npos);
}

// The whole path from the session store to the file, with real sealing and two keyrings.
TEST(SealedAuthFile, AFileSealedWithAnotherKeyReadsAsNoTokens)
{
    TempFolder temp;
    FakeApp app {temp.path() / "com.quillmarch.tide"};
    FakeTokenKeySource first_keys;
    {
        SealingTokenProtector protector(first_keys);
        hostra::KvStoreRegistry registry;
        tide::auth::SessionStore store(registry, protector);
        ASSERT_TRUE(store.save_tokens(app, "access-secret", "refresh-secret"));
        ASSERT_TRUE(store.save_user(app, tide::auth::User {.id = "u1", .email = "e"}));
    }
    std::string text = read_text(app.app_data_dir() / "auth.json");
    // Both saved tokens end in "-secret", so one search covers them.
    EXPECT_EQ(text.find("-secret"), std::string::npos) << text;

    auto load_with = [&](FakeTokenKeySource& keys) {
        SealingTokenProtector protector(keys);
        // The registry is new for each load, so the values have to come from the file and not from
        // memory.
        hostra::KvStoreRegistry registry;
        tide::auth::SessionStore store(registry, protector);
        auto loaded = store.load_auth_state(app);
        EXPECT_TRUE(loaded);
        return *loaded;
    };
    auto same_key = load_with(first_keys);
    EXPECT_EQ(same_key.access_token, "access-secret");
    EXPECT_EQ(same_key.refresh_token, "refresh-secret");

    FakeTokenKeySource other_keys;
    // The second keyring gets a key of its own beforehand, since opening would not create one.
    other_keys.kept = new_key();
    auto other_key = load_with(other_keys);
    EXPECT_EQ(other_key.access_token, std::nullopt);
    EXPECT_EQ(other_key.refresh_token, std::nullopt);
    // The user is not sealed, so it is still readable when the tokens are not.
    EXPECT_EQ(other_key.user, (tide::auth::User {.id = "u1", .email = "e"}));
}

// The login saved in one run is there in the next, whatever keyring the desktop has.
TEST(SealedAuthFile, TheLoginSurvivesARestartWithOrWithoutAKeyring)
{
    struct Case {
        const char* name;
        bool keyring_in_first_run;
        bool keyring_in_second_run;
        bool key_file_at_the_end;
    };
    const Case cases[] = {
        {"a keyring throughout", true, true, false},
        {"no keyring at all", false, false, true},
        {"a keyring that appears later", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        FakeApp app {temp.path() / "com.quillmarch.tide"};
        const fs::path auth_file = app.app_data_dir() / "auth.json";
        FakeTokenKeySource keys;
        auto run = [&](bool keyring, auto body) {
            // The key source outlives the runs, so a key kept in one is still there in the next,
            // and only its reachability changes.
            keys.reachable = keyring;
            SealingTokenProtector protector(keys);
            hostra::KvStoreRegistry registry;
            tide::auth::SessionStore store(registry, protector);
            auto loaded = store.load_auth_state(app);
            // A failed ASSERT leaves just this lambda: the body is skipped, but the test goes on
            // to its next run.
            ASSERT_TRUE(loaded) << loaded.error();
            body(store, *loaded);
        };
        run(c.keyring_in_first_run, [&](tide::auth::SessionStore& store, const tide::auth::AuthState&) {
            ASSERT_TRUE(store.save_tokens(app, "access-secret", "refresh-secret"));
            ASSERT_TRUE(store.save_user(app, tide::auth::User {.id = "u1", .email = "e"}));
            EXPECT_TRUE(store.is_logged_in());
        });
        EXPECT_EQ(read_text(auth_file).find("-secret"), std::string::npos) << read_text(auth_file);
        run(c.keyring_in_second_run, [&](tide::auth::SessionStore& store, const tide::auth::AuthState& loaded) {
            EXPECT_EQ(loaded.access_token, "access-secret");
            EXPECT_EQ(loaded.refresh_token, "refresh-secret");
            EXPECT_TRUE(store.is_logged_in());
            // Saving is what seals again. In the third case the load opened the old tokens with
            // the file's key, and this save moves that key into the keyring.
            ASSERT_TRUE(store.save_tokens(app, "access-2", "refresh-2"));
        });
        // A third run shows that tokens sealed after the switch can be read, and that saving them
        // left the user from the first run in place.
        run(c.keyring_in_second_run, [&](tide::auth::SessionStore&, const tide::auth::AuthState& loaded) {
            EXPECT_EQ(loaded.access_token, "access-2");
            EXPECT_EQ(loaded.user, (tide::auth::User {.id = "u1", .email = "e"}));
        });
        // The file remains only where no keyring ever answered; in the third case it was created
        // in the first run and removed in the second.
        EXPECT_EQ(fs::exists(app.app_data_dir() / "token-key.json"), c.key_file_at_the_end);
    }
}

} // namespace

namespace {

// A key file that is there but holds no readable key is named, and kept beside itself before
// a new key replaces it: the tokens sealed with the old key cannot be opened without it.
TEST(FileTokenKeySourceTest, AnUnreadableKeyFileIsKeptAsideBeforeANewKeyReplacesIt)
{
    struct Case {
        const char* name;
        std::string content;
        const char* damage;
    };
    // Content that is not an object fails before "key" is looked up, whether it does not parse or
    // is an array. The two objects get as far as "key" and share the other message.
    const Case cases[] = {
        {"garbage", "\x01not json", "is not a JSON object"},
        {"a key of the wrong type", R"({"key":5})", R"(holds no readable "key")"},
        {"a key that is no key", R"({"key":"not a key"})", R"(holds no readable "key")"},
        {"the wrong record shape", R"(["key"])", "is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        fs::path file = temp.path() / "token-key.json";
        tide::testing::write_text(file, c.content);
        tide::auth::FileTokenKeySource source(file);

        CapturedLog log;
        auto found = source.find_key();
        ASSERT_TRUE(found) << found.error();
        // Damage counts as a successful search without a key, not as an error, so the caller can
        // go on to create one.
        EXPECT_FALSE(found->has_value());
        EXPECT_THAT(log.lines(), testing::ElementsAre("err: [Auth] The token key file " + file.string() + " "
                                                      + c.damage
                                                      + "; it is kept aside before a new key replaces it"));

        TokenKey key = new_key();
        ASSERT_TRUE(source.store_key(key));
        EXPECT_EQ(read_text(file.string() + ".damaged"), c.content);
        // A new source has to read the file, so the key cannot come from anything the first one
        // remembers.
        auto again = tide::auth::FileTokenKeySource(file).find_key();
        // Both layers are checked before the double dereference: the search succeeded, and it
        // found a key.
        ASSERT_TRUE(again && again->has_value());
        EXPECT_EQ((*again)->bytes, key.bytes);
    }
}

TEST(FileTokenKeySourceTest, AMissingKeyFileIsNoDamage)
{
    TempFolder temp;
    tide::auth::FileTokenKeySource source(temp.path() / "token-key.json");
    CapturedLog log;
    auto found = source.find_key();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    ASSERT_TRUE(source.store_key(new_key()));
    // With no earlier file there is nothing to set aside, so storing the first key must not leave
    // a ".damaged" copy.
    EXPECT_FALSE(fs::exists(temp.path() / "token-key.json.damaged"));
}

} // namespace
