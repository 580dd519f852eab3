/*
 * Checks the store that holds the login session: tokens, user, styles and the selected style. The
 * session lives in memory; tokens and user are also written to auth.json through the key-value
 * registry, with the tokens sealed by a protector, while styles and selection are never stored. A
 * test acts on the fixture's store and then looks in three places: the state in memory, the file,
 * and the exact log lines. To see what a restart would find, it loads the same file through a new
 * registry and a new store. The failure tests tell apart a folder that cannot be resolved, tokens
 * that cannot be sealed and a file that cannot be written, as each leaves the memory in a
 * different condition.
 */
#include "auth/session_store.h"
#include "auth/stored_token.h"
#include "auth_test_support.h"
#include "support/fake_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using hostra::Json;
using testing::ElementsAre;
using testing::IsEmpty;
using tide::auth::AuthState;
using tide::auth::SessionStore;
using tide::auth::Style;
using tide::auth::User;
using tide::testing::CapturedLog;
using tide::testing::FakeApp;
using tide::testing::FakeTokenProtector;
using tide::testing::read_text;
using tide::testing::TempFolder;
using tide::testing::write_text;

Style style(std::string id, std::string name)
{
    // Category and flags stay at their defaults, so two calls with the same arguments give equal
    // styles that can be compared directly.
    return Style {.id = std::move(id), .name = std::move(name), .prompt = "p"};
}

// The store is constructed from the registry and the protector, and members are initialised in the
// order they are declared, so those two have to stay above it.
class SessionStoreTest : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path data_dir = temp.path() / "com.quillmarch.tide";
    fs::path auth_file = data_dir / "auth.json";
    FakeApp app {data_dir};
    FakeTokenProtector protector;
    hostra::KvStoreRegistry registry;
    SessionStore store {registry, protector};

    AuthState load()
    {
        // A failed load is recorded and gives an empty state, so the calling test runs on and may
        // report further mismatches.
        auto state = store.load_auth_state(app);
        EXPECT_TRUE(state) << state.error();
        return state ? *state : AuthState {};
    }

    // A session as the page leaves it after a login: tokens, user and styles.
    void log_in()
    {
        // ASSERT_TRUE returns from this helper only; the calling test continues after a failure
        // here.
        ASSERT_TRUE(store.save_tokens(app, "access-1", "refresh-1"));
        ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e@x"}));
        store.set_styles({style("s1", "One")});
        store.set_selected_style("s1");
    }

    // What another run of the program would load from the file as it is now.
    AuthState load_in_next_run()
    {
        // The fixture's registry still holds the opened store and would answer from memory. The
        // protector is shared, since it has to open what it sealed earlier.
        hostra::KvStoreRegistry next_registry;
        SessionStore next {next_registry, protector};
        auto state = next.load_auth_state(app);
        EXPECT_TRUE(state) << state.error();
        return state ? *state : AuthState {};
    }

    // Makes every later save fail: a file stands where the folder should be.
    void block_the_folder()
    {
        // The saved auth.json goes too, so whatever a later successful save contains must have
        // come from memory.
        fs::remove_all(data_dir);
        write_text(data_dir, "blocked");
    }
};

TEST_F(SessionStoreTest, WithoutAFileTheSessionIsEmpty)
{
    CapturedLog log;
    EXPECT_EQ(load(), AuthState {});
    EXPECT_FALSE(store.is_logged_in());
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] Loaded auth state, logged in: false"));
    // Loading must not create the file; that is left to the first save.
    EXPECT_FALSE(fs::exists(auth_file));
}

// Each key is judged by itself: a token or user that does not read is dropped and the others are
// kept. With "accessToken":5 and "refreshToken":"r" the refresh token still loads, but the session
// does not count as logged in, because that takes both. Problems are gathered into one sentence,
// so two bad tokens give one log line that names both.
TEST_F(SessionStoreTest, LoadTakesWhatTheFileHoldsAndDropsWhatDoesNotRead)
{
    struct Case {
        const char* file;
        std::optional<std::string> access;
        std::optional<std::string> refresh;
        std::optional<User> user;
        bool logged_in;
        // What keeps the stored login from being read, ending the sentence after the path.
        const char* problem = nullptr;
    };
    // The user that two of the rows must give, one storing it as an object and the other as an
    // array.
    const User user {.id = "u1", .email = "e", .name = "N"};
    const Case cases[] = {
        // Plain tokens of an older file, no user: logged in, though the log says false.
        {R"({"accessToken":"a","refreshToken":"r"})", "a", "r", std::nullopt, true},
        {R"({"accessToken":5,"refreshToken":"r"})", std::nullopt, "r", std::nullopt, false,
         R"(holds a login that cannot be read ("accessToken" is not a string))"},
        {R"({"accessToken":null,"refreshToken":["r"]})", std::nullopt, std::nullopt, std::nullopt, false,
         R"(holds a login that cannot be read ("accessToken" is not a string, "refreshToken" is not a string))"},
        {R"({"accessToken":"a","refreshToken":"r","user":{"id":"u1"}})", "a", "r", std::nullopt, true,
         R"(holds a login that cannot be read ("user" does not read (missing field `email`)))"},
        {R"({"user":{"id":"u1","email":"e","name":"N","profileImage":null},"other":1})", std::nullopt, std::nullopt,
         user, false},
        {R"({"user":["u1","e","N",null]})", std::nullopt, std::nullopt, user, false},
        {R"({"user":"u1"})", std::nullopt, std::nullopt, std::nullopt, false,
         R"(holds a login that cannot be read ("user" does not read (invalid type: string "u1", expected struct User)))"},
        {R"({"accessToken":"fake-61","refreshToken":"fake-72"})", "fake-61", "fake-72", std::nullopt, true},
        {R"({"accessToken":"tide-sealed:v1:fake-61","refreshToken":"tide-sealed:v1:fake-7"})", "a", std::nullopt,
         std::nullopt, false, R"(holds a login that cannot be read ("refreshToken" cannot be opened))"},
        {R"({"accessToken":"","refreshToken":""})", "", "", std::nullopt, true},
        {R"(not json at all)", std::nullopt, std::nullopt, std::nullopt, false, "is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_text(auth_file, c.file);
        CapturedLog log;
        // Each row needs a registry that has not opened the file yet, or it would be given the
        // content of the row before.
        hostra::KvStoreRegistry next_registry;
        SessionStore next {next_registry, protector};
        auto loaded = next.load_auth_state(app);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->access_token, c.access);
        EXPECT_EQ(loaded->refresh_token, c.refresh);
        EXPECT_EQ(loaded->user, c.user);
        EXPECT_THAT(loaded->styles, IsEmpty());
        // The log line goes by the user and not by the tokens: a file with just the tokens "a" and
        // "r" logs false, while is_logged_in answers true for it.
        std::string loaded_line = std::string("out: [Auth] Loaded auth state, logged in: ") + (c.user ? "true" : "false");
        if (c.problem) {
            std::string problem = auth_file.string() + " " + c.problem;
            EXPECT_THAT(log.lines(), ElementsAre("err: [Auth] The stored login could not be read: " + problem
                                                     + "; it is kept aside at the next save",
                                                 loaded_line));
            // The stored problem is the bare reason, without the path that the log line puts
            // before it.
            EXPECT_EQ(next.stored_login_problem(), c.problem);
            EXPECT_TRUE(next.stored_login_unreadable());
            // What could not be read is kept aside before a save replaces it.
            ASSERT_TRUE(next.save_user(app, User {.id = "u9", .email = "e9"}));
            EXPECT_EQ(read_text(auth_file.string() + ".damaged"), c.file);
            // Only new tokens make a login that replaces the one that could not be read.
            EXPECT_TRUE(next.stored_login_unreadable());
            ASSERT_TRUE(next.save_tokens(app, "a9", "r9"));
            EXPECT_FALSE(next.stored_login_unreadable());
            // The next row expects its copy under this same name; if this one stayed, that copy
            // would be given a numbered name instead.
            fs::remove(auth_file.string() + ".damaged");
        } else {
            EXPECT_THAT(log.lines(), ElementsAre(loaded_line));
            EXPECT_EQ(next.stored_login_problem(), std::nullopt);
            EXPECT_FALSE(next.stored_login_unreadable());
        }
    }
    // The logged-in answer comes from the tokens alone.
    for (const auto& c : cases) {
        // The saves in the first loop have replaced or extended the file, so each row is written
        // out again before it is loaded.
        write_text(auth_file, c.file);
        hostra::KvStoreRegistry next_registry;
        SessionStore next {next_registry, protector};
        ASSERT_TRUE(next.load_auth_state(app));
        EXPECT_EQ(next.is_logged_in(), c.logged_in) << c.file;
    }
}

// Styles and selection are set before the load and must be gone after it, although the file says
// nothing about them: a load replaces the state and does not merge into it. Code that fetches
// styles therefore has to set them after loading.
TEST_F(SessionStoreTest, LoadReplacesTheWholeState)
{
    store.set_styles({style("s1", "One")});
    store.set_selected_style("s1");
    write_text(auth_file, R"({"accessToken":"a","refreshToken":"r"})");
    AuthState loaded = load();
    EXPECT_EQ(store.get_auth_state(), loaded);
    EXPECT_THAT(store.get_styles(), IsEmpty());
    EXPECT_EQ(store.get_auth_state().selected_style_id, std::nullopt);
}

TEST_F(SessionStoreTest, SavedTokensAreStoredProtectedAndSurviveARestart)
{
    load();
    CapturedLog log;
    ASSERT_TRUE(store.save_tokens(app, "access-1", "refresh-1"));
    EXPECT_TRUE(store.is_logged_in());
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] Tokens saved"));

    // The raw text is searched first, so a token left readable under some other key would be
    // noticed too; the two keys are then checked for the sealed form.
    std::string text = read_text(auth_file);
    EXPECT_EQ(text.find("access-1"), std::string::npos) << text;
    EXPECT_EQ(text.find("refresh-1"), std::string::npos) << text;
    Json file = Json::parse(text);
    EXPECT_TRUE(tide::auth::is_sealed_token_value(file["accessToken"])) << text;
    EXPECT_TRUE(tide::auth::is_sealed_token_value(file["refreshToken"])) << text;

    AuthState next = load_in_next_run();
    EXPECT_EQ(next.access_token, "access-1");
    EXPECT_EQ(next.refresh_token, "refresh-1");
}

// Being logged in depends on the tokens being present, not on their length, and an empty token
// must come back from the file as "" and not as absent.
TEST_F(SessionStoreTest, EmptyTokensAreStoredLikeAnyOther)
{
    ASSERT_TRUE(store.save_tokens(app, "", ""));
    EXPECT_TRUE(store.is_logged_in());
    EXPECT_EQ(load_in_next_run().access_token, "");
}

TEST_F(SessionStoreTest, SaveTokensKeepsTheUserStylesAndSelection)
{
    log_in();
    ASSERT_TRUE(store.save_tokens(app, "access-2", "refresh-2"));
    AuthState state = store.get_auth_state();
    EXPECT_EQ(state.access_token, "access-2");
    EXPECT_EQ(state.user, (User {.id = "u1", .email = "e@x"}));
    EXPECT_EQ(state.styles.size(), 1u);
    EXPECT_EQ(state.selected_style_id, "s1");
    // The memory was checked above; this shows that writing new tokens leaves the user in the file
    // as well.
    EXPECT_EQ(load_in_next_run().user, (User {.id = "u1", .email = "e@x"}));
}

// Sealing comes before any change, so a refusal leaves memory and file as they were and logs
// nothing. This differs from a file that cannot be written, where the new tokens stay in force in
// memory.
TEST_F(SessionStoreTest, TokensThatCannotBeProtectedChangeNothing)
{
    write_text(auth_file, R"({"user":{"id":"u0","email":"old"}})");
    load();
    AuthState before = store.get_auth_state();
    std::string file_before = read_text(auth_file);
    protector.failure = "no keyring and no key file";

    CapturedLog log;
    auto saved = store.save_tokens(app, "access-1", "refresh-1");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not protect the tokens for storage: no keyring and no key file");
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(store.get_auth_state(), before);
    EXPECT_FALSE(store.is_logged_in());
    EXPECT_EQ(read_text(auth_file), file_before);
    // Nor does the next save of anything else write the refused tokens.
    protector.failure.clear();
    // The protector works again here, so if the refused tokens had been left waiting in the
    // key-value store, this save would write them out.
    ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e"}));
    EXPECT_EQ(load_in_next_run().access_token, std::nullopt);
}

TEST_F(SessionStoreTest, SaveUserWritesTheFullRecordAndKeepsOtherKeys)
{
    write_text(auth_file, R"({"theme":"dark"})");
    load();
    CapturedLog log;
    // The name is left unset and must appear in the file as null, while the theme key, which is
    // not part of the session, is kept.
    ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e@x", .profile_image = "https://p"}));
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] User saved: e@x"));
    EXPECT_EQ(Json::parse(read_text(auth_file)),
              Json::parse(R"({"theme":"dark","user":{"id":"u1","email":"e@x","name":null,"profileImage":"https://p"}})"));
    EXPECT_EQ(store.get_auth_state().user, (User {.id = "u1", .email = "e@x", .profile_image = "https://p"}));
    EXPECT_FALSE(store.is_logged_in());
}

TEST_F(SessionStoreTest, PlainTokensOfAnOlderFileAreRewrittenProtectedAtTheNextSave)
{
    write_text(auth_file, R"({"accessToken":"plain-access","refreshToken":"plain-refresh"})");
    // The load accepts plain tokens as they are. Saving just the user then rewrites the tokens
    // sealed, so an older file changes over without a new login.
    load();
    ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e"}));
    std::string text = read_text(auth_file);
    EXPECT_EQ(text.find("plain-access"), std::string::npos) << text;
    EXPECT_EQ(text.find("plain-refresh"), std::string::npos) << text;
    AuthState next = load_in_next_run();
    EXPECT_EQ(next.access_token, "plain-access");
    EXPECT_EQ(next.refresh_token, "plain-refresh");
}

TEST_F(SessionStoreTest, PlainTokensThatCannotBeProtectedNowStayAsTheyAre)
{
    write_text(auth_file, R"({"accessToken":"plain-access","refreshToken":"plain-refresh"})");
    load();
    // Set after the load, so the plain tokens are already in the session when sealing begins to
    // fail. Saving the user must still succeed and leave them plain, since refusing would cost the
    // user a working login; new tokens given to save_tokens are refused in the same situation.
    protector.failure = "no keyring";
    CapturedLog log;
    ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e"}));
    EXPECT_EQ(Json::parse(read_text(auth_file)),
              Json::parse(R"({"accessToken":"plain-access","refreshToken":"plain-refresh",
                              "user":{"id":"u1","email":"e","name":null,"profileImage":null}})"));
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] User saved: e"));
    EXPECT_TRUE(store.is_logged_in());
    AuthState next = load_in_next_run();
    EXPECT_EQ(next.access_token, "plain-access");
    EXPECT_EQ(next.refresh_token, "plain-refresh");
}

// Files nobody should find there: each loads as what can be used of it (usually
// nothing), the loaded line is written as usual, and the next save keeps the damaged
// bytes beside the new file with one line that says so.
TEST_F(SessionStoreTest, DamagedAuthFilesNeverFailLoadingAndAreKeptAtTheNextSave)
{
    // Two million bytes, which is below the 4 MiB limit, so the nesting is what gets tested and
    // not the size. A parser that recursed once per bracket could run out of stack on it.
    const std::string nested_deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::optional<std::string> access; // what the load still finds
        const char* reason;                // nullptr: the file is sound
    };
    const Case cases[] = {
        {"not json", [](const fs::path& p) { write_text(p, R"({"accessToken":"a")"); }, std::nullopt,
         "is not a JSON object"},
        {"empty", [](const fs::path& p) { write_text(p, ""); }, std::nullopt, "is not a JSON object"},
        {"not utf-8", [](const fs::path& p) { write_text(p, "{\"accessToken\":\"\xff\"}"); }, std::nullopt,
         "is not a JSON object"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
         "is not a regular file"},
        {"larger than 4 MiB",
         [](const fs::path& p) {
             // The padding alone is exactly 4 MiB, so the key names and quotes around it push the
             // file over the limit. The text is otherwise valid JSON, which leaves the size as the
             // one reason to refuse it.
             write_text(p, R"({"accessToken":"a","pad":")" + std::string(4 * 1024 * 1024, 'x') + "\"}");
         },
         std::nullopt, "is larger than 4 MiB"},
        {"a million nested arrays", [&](const fs::path& p) { write_text(p, nested_deep); }, std::nullopt,
         "is not a JSON object"},
        {"nested under another key",
         [&](const fs::path& p) { write_text(p, R"({"accessToken":"a","other":)" + nested_deep + "}"); }, "a",
         "holds a value nested deeper than 32 levels, which was left out"},
        {"nested as deep as allowed",
         [](const fs::path& p) {
             // The outer object is one level and the 31 arrays inside it make 32, the deepest that
             // is still accepted.
             write_text(p, R"({"accessToken":"a","other":)" + std::string(31, '[') + std::string(31, ']') + "}");
         },
         "a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir);
        // Needed for the FIFO, since mkfifo does not create missing parent folders. Removing the
        // folder first also clears the kept copy of the previous case.
        fs::create_directories(data_dir);
        c.prepare(auth_file);
        // Opening a FIFO for reading waits for a writer, so only a regular file is read here. The
        // FIFO and the empty file both leave this string empty, which skips the comparison of
        // bytes further down.
        const std::string damaged_bytes = fs::is_regular_file(auth_file) ? read_text(auth_file) : std::string();

        hostra::KvStoreRegistry next_registry;
        SessionStore next {next_registry, protector};
        // A FIFO used to block the load for good: a hang ends the test program with a
        // failure instead of stalling the suite.
        std::promise<void> finished;
        // Waits on a second thread for up to 20 seconds, because the loading thread itself could
        // not report that it is stuck. _Exit ends the process at once, without waiting for that
        // thread or running destructors.
        std::thread watchdog([done = finished.get_future(), name = c.name]() mutable {
            if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                std::fprintf(stderr, "loading the auth file (%s) hangs\n", name);
                std::_Exit(1);
            }
        });
        CapturedLog load_log;
        auto loaded = next.load_auth_state(app);
        auto load_lines = load_log.lines();
        // The watchdog is released and joined before the first ASSERT. An assertion that returned
        // earlier would destroy a thread that is still joinable, and that terminates the program.
        finished.set_value();
        watchdog.join();
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->access_token, c.access);
        if (c.reason) {
            EXPECT_THAT(load_lines, ElementsAre("err: [Auth] The stored login could not be read: " + auth_file.string()
                                                    + " " + c.reason + "; it is kept aside at the next save",
                                                "out: [Auth] Loaded auth state, logged in: false"));
        } else {
            // Ends in false even where the access token was found, because none of these files
            // holds a user.
            EXPECT_THAT(load_lines, ElementsAre("out: [Auth] Loaded auth state, logged in: false"));
        }

        CapturedLog log;
        ASSERT_TRUE(next.save_user(app, User {.id = "u1", .email = "e"}));
        fs::path kept = auth_file.string() + ".damaged";
        if (c.reason) {
            EXPECT_THAT(log.lines(), ElementsAre("err: [Hostra] " + auth_file.string() + " " + c.reason
                                                     + "; the damaged file is kept as " + kept.string(),
                                                 "out: [Auth] User saved: e"));
            // Looks at the entry itself without opening it or following a link, so it works for
            // the kept FIFO as well.
            EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
            if (!damaged_bytes.empty()) {
                EXPECT_TRUE(read_text(kept) == damaged_bytes) << "the kept bytes differ from the damaged file";
            }
        } else {
            EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] User saved: e"));
            EXPECT_FALSE(fs::exists(kept));
        }
        // The new file must load properly after the damaged one was set aside, which for the FIFO
        // means that a regular file has taken its place.
        EXPECT_EQ(load_in_next_run().user, (User {.id = "u1", .email = "e"}));
        // Kept once: a second save writes no second copy.
        ASSERT_TRUE(next.save_user(app, User {.id = "u2", .email = "e"}));
        EXPECT_FALSE(fs::exists(auth_file.string() + ".damaged.1"));
    }
}

TEST_F(SessionStoreTest, AnEarlierDamagedCopyIsNeverOverwritten)
{
    write_text(auth_file.string() + ".damaged", "an older damaged file");
    write_text(auth_file, "{broken");
    load();
    ASSERT_TRUE(store.save_user(app, User {.id = "u1", .email = "e"}));
    EXPECT_EQ(read_text(auth_file.string() + ".damaged"), "an older damaged file");
    // The name is taken, so the new copy gets a number after it; both damaged files survive with
    // their own bytes.
    EXPECT_EQ(read_text(auth_file.string() + ".damaged.1"), "{broken");
}

// A logout saves even when there was nothing to remove, which leaves {} on disk. It also empties
// the styles, although those were never in the file.
TEST_F(SessionStoreTest, ClearAuthWithoutAFileWritesAnEmptyObject)
{
    load();
    store.set_styles({style("s1", "One")});
    CapturedLog log;
    ASSERT_TRUE(store.clear_auth(app));
    EXPECT_EQ(Json::parse(read_text(auth_file)), Json::object());
    EXPECT_EQ(store.get_auth_state(), AuthState {});
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] Auth data cleared"));
}

TEST_F(SessionStoreTest, ClearAuthEndsTheSessionAndKeepsForeignKeys)
{
    write_text(auth_file, R"({"theme":"dark"})");
    load();
    log_in();
    ASSERT_TRUE(store.clear_auth(app));
    EXPECT_EQ(store.get_auth_state(), AuthState {});
    // The tokens and the user are removed as keys, not set to null, and the file is not deleted,
    // because the theme in it belongs to something else.
    EXPECT_EQ(Json::parse(read_text(auth_file)), Json::parse(R"({"theme":"dark"})"));
    EXPECT_EQ(load_in_next_run(), AuthState {});
}

// As the tokens of a login that cannot be stored are: the user is in force for this run, so
// the tray names the account, and the file follows when the folder allows.
TEST_F(SessionStoreTest, AUserThatCannotBeSavedIsInForceForThisRun)
{
    load();
    log_in();
    block_the_folder();

    CapturedLog log;
    auto outcome = store.save_user(app, User {.id = "u2", .email = "e2"});
    // The call reports the failure although the new user is already in the state, so a caller must
    // not take an error to mean that nothing changed.
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find("auth.json"), std::string::npos) << outcome.error();
    EXPECT_EQ(store.get_auth_state().user, (User {.id = "u2", .email = "e2"}));
    EXPECT_EQ(store.get_auth_state().access_token, "access-1");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], testing::StartsWith("err: [Auth] User kept in memory; the auth file could not be saved"));
}

// A renewal's pair must not be lost to a full disk: the backend has retired the old
// refresh token by then, so only the new pair keeps the login alive.
TEST_F(SessionStoreTest, RenewedTokensThatCannotBeSavedStayInForceAndAreSavedWhenTheFolderAllows)
{
    load();
    log_in();
    block_the_folder();

    CapturedLog log;
    // Two renewals in a row, both failing to save: the second pair has to replace the first in
    // memory, and its failure must not add a second log line.
    for (const auto& [access, refresh] : {std::pair {"access-2", "refresh-2"}, std::pair {"access-3", "refresh-3"}}) {
        auto outcome = store.save_tokens(app, access, refresh);
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().find("auth.json"), std::string::npos) << outcome.error();
    }
    AuthState state = store.get_auth_state();
    EXPECT_EQ(state.access_token, "access-3");
    EXPECT_EQ(state.refresh_token, "refresh-3");
    EXPECT_EQ(state.user, (User {.id = "u1", .email = "e@x"}));
    EXPECT_THAT(state.styles, ElementsAre(style("s1", "One")));
    // Written once, however often the save fails; the tokens themselves never.
    ASSERT_EQ(log.lines().size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix; the cause that follows it is left open.
    EXPECT_EQ(log.lines()[0].rfind("err: [Auth] Tokens kept in memory; the auth file could not be saved", 0), 0u)
        << log.lines()[0];
    EXPECT_EQ(log.lines()[0].find("access-"), std::string::npos);

    fs::remove(data_dir);
    // Called for its side effect: reading the state tries the outstanding save again. The blocking
    // file is gone by now, so the folder and the whole file, user included, are written anew from
    // memory.
    store.get_auth_state();
    EXPECT_EQ(log.lines().back(), "out: [Auth] The auth file is saved again");
    AuthState next = load_in_next_run();
    EXPECT_EQ(next.access_token, "access-3");
    EXPECT_EQ(next.refresh_token, "refresh-3");
    EXPECT_EQ(next.user, (User {.id = "u1", .email = "e@x"}));
}

// Unlike save_tokens and save_user, clear_auth succeeds when the file cannot be written, because
// the session has ended in memory either way. The write stays outstanding and is made up for
// later, so the log line is the one sign that the file is behind.
TEST_F(SessionStoreTest, ALogoutOnABlockedFolderEndsTheSessionAtOnceAndEmptiesTheFileLater)
{
    load();
    log_in();
    block_the_folder();
    // A renewal before it could not be saved either: the logout is written all the same.
    EXPECT_FALSE(store.save_tokens(app, "access-2", "refresh-2"));

    // Capturing starts after the failed renewal, so the single line counted below is the one from
    // the logout.
    CapturedLog log;
    ASSERT_TRUE(store.clear_auth(app));
    EXPECT_EQ(store.get_auth_state(), AuthState {});
    EXPECT_FALSE(store.is_logged_in());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("err: [Auth] Auth data cleared in memory; the auth file could not be saved", 0), 0u)
        << log.lines()[0];

    fs::remove(data_dir);
    // As with the tokens, reading the state sets off the outstanding save, which now writes the
    // emptied session.
    store.get_auth_state();
    EXPECT_EQ(log.lines().back(), "out: [Auth] The auth file is saved again");
    EXPECT_EQ(load_in_next_run(), AuthState {});
}

// Opening the key-value store is the first step of all four operations, so when it fails, even a
// logout leaves the memory unchanged. This is stricter than a failed write, after which the memory
// keeps the change.
TEST_F(SessionStoreTest, AStoreThatCannotBeOpenedFailsEveryFileOperation)
{
    FakeApp no_folder {fs::path()};
    store.set_styles({style("s1", "One")});
    AuthState before = store.get_auth_state();
    CapturedLog log;
    const std::string expected = "the application data folder could not be resolved";
    auto loaded = store.load_auth_state(no_folder);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), expected);
    EXPECT_EQ(store.save_tokens(no_folder, "a", "r").error(), expected);
    EXPECT_EQ(store.save_user(no_folder, User {.id = "u", .email = "e"}).error(), expected);
    EXPECT_EQ(store.clear_auth(no_folder).error(), expected);
    EXPECT_EQ(store.get_auth_state(), before);
    // The store is opened before the tokens are sealed, so the keyring is not bothered for tokens
    // that have nowhere to go.
    EXPECT_EQ(protector.seal_calls, 0);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(SessionStoreTest, StylesAndSelectionLiveInMemoryOnly)
{
    load();
    CapturedLog log;
    store.set_styles({style("dup", "First"), style("dup", "Second"), style("other", "Other")});
    store.set_selected_style("dup");
    // Ids may repeat in the list; the lookup gives the first match in list order.
    EXPECT_EQ(store.get_selected_style(), style("dup", "First"));

    store.set_selected_style("missing");
    EXPECT_EQ(store.get_selected_style(), std::nullopt);
    // The selection is stored as an id and looked up when asked for. An id that no style has is
    // kept, and it takes effect once a list with that style arrives.
    EXPECT_EQ(store.get_auth_state().selected_style_id, "missing");

    // A new list leaves the selection as it was, even when it names none of its styles.
    store.set_styles({style("missing", "Now here")});
    EXPECT_EQ(store.get_selected_style(), style("missing", "Now here"));

    store.set_selected_style(std::nullopt);
    EXPECT_EQ(store.get_selected_style(), std::nullopt);
    store.set_selected_style("");
    EXPECT_EQ(store.get_auth_state().selected_style_id, "");
    store.set_styles({});

    // Seven lines for the seven setter calls; the getters in between log nothing. An empty id is
    // logged as Some("") and stays distinct from None.
    EXPECT_THAT(log.lines(), ElementsAre("out: [Auth] Styles updated: 3 styles loaded",
                                         R"(out: [Auth] Selected style: Some("dup"))",
                                         R"(out: [Auth] Selected style: Some("missing"))",
                                         "out: [Auth] Styles updated: 1 styles loaded",
                                         "out: [Auth] Selected style: None",
                                         R"(out: [Auth] Selected style: Some(""))",
                                         "out: [Auth] Styles updated: 0 styles loaded"));
    EXPECT_FALSE(fs::exists(auth_file));
}

TEST_F(SessionStoreTest, LoggedInNeedsBothTokensNotTheUser)
{
    // A refresh token and a user without an access token: the user must not make up for the
    // missing token.
    write_text(auth_file, R"({"refreshToken":"r","user":{"id":"u","email":"e"}})");
    load();
    EXPECT_FALSE(store.is_logged_in());
    ASSERT_TRUE(store.save_tokens(app, "a", "r"));
    EXPECT_TRUE(store.is_logged_in());
}

TEST_F(SessionStoreTest, HandsOutCopies)
{
    // The user, the list and a single style are changed in the returned objects, and the store
    // must show none of it. Callers can therefore keep or edit a result without holding a lock.
    log_in();
    AuthState copy = store.get_auth_state();
    copy.user->email = "changed";
    copy.styles.clear();
    auto styles = store.get_styles();
    styles[0].name = "changed";
    EXPECT_EQ(store.get_auth_state().user->email, "e@x");
    EXPECT_EQ(store.get_styles()[0].name, "One");
}

// Keyring work may wait for a prompt; the state must stay readable meanwhile, so it runs
// outside the lock. The probe reads the state from another thread while the protector
// works: were the lock held, the read would only finish after the operation.
TEST_F(SessionStoreTest, KeyringWorkRunsOutsideTheLock)
{
    int probes = 0;
    protector.on_call = [&] {
        // Detached, so that a probe stuck on the lock cannot stall the operation itself.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        std::thread([this, done] {
            (void)store.is_logged_in();
            done->set_value();
        }).detach();
        // A free lock lets the probe finish at once; the five seconds only bound the wait when it
        // is held, so the test then fails instead of hanging.
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "state locked during keyring work";
        ++probes;
    };
    write_text(auth_file, R"({"accessToken":"tide-sealed:v1:fake-61","refreshToken":"r"})");
    load();
    ASSERT_TRUE(store.save_tokens(app, "a", "r"));
    // The load opens the sealed access token, one call, and takes the plain refresh token as it
    // is. Saving seals both new tokens, two more calls, which makes three.
    EXPECT_EQ(probes, 3);
}

} // namespace
