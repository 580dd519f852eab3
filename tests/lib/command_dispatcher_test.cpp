/*
 * Sends command names with JSON arguments through tide::invoke_handler and checks the answer, the
 * error text and the order in which command bodies run. One fake stands in for all five groups of
 * bodies and writes its calls into a single list, so a test can see a session change followed by
 * its tray rebuild. A test sets the fake's failing or login_unreadable field first, then goes
 * through call, call_with or error_of, and then compares the answer and the list. The list keeps
 * growing within a test until it is cleared.
 */
#include "lib/command_dispatcher.h"

#include "support/fake_app.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using hostra::Json;
using hostra::Result;
using tide::testing::CapturedLog;
using tide::testing::FakeApp;
using ::testing::ElementsAre;

// Records which bodies ran, with what, and can be told to fail.
struct FakeBodies final : tide::audio::AudioCommands, tide::text_inject::TextCommands, tide::auth::SessionCommands,
                          tide::tray::TrayMenu, tide::WindowCommands {
    // One entry per recorded call, the name followed by its arguments, as in "save_tokens a r".
    // Plain queries such as is_logged_in and get_styles leave no entry, so an empty list does not
    // prove that they did not run.
    std::vector<std::string> calls;
    // The full entry of the call that is to fail, arguments included: "save_tokens a r" fails that
    // call, while "save_tokens" alone would match nothing. It holds one entry at a time; empty, it
    // fails none of the calls made here.
    std::string failing;
    // Starts as a text no test sends, so that "set to no style" (nullopt) can be told from "never
    // set".
    std::optional<std::string> selected_style = "unchanged";

    Result<void> outcome(const std::string& call)
    {
        // Recorded before the comparison, so a call that fails still shows up in the list.
        calls.push_back(call);
        if (call == failing)
            return hostra::make_error(call + " failed");
        return {};
    }

    // Audio
    Result<std::string> start_audio_capture(hostra::AppHandle&, tide::audio::AudioState&) override
    {
        // Goes through outcome so that a test can make it fail; otherwise the device name "Mic" is
        // the answer.
        HOSTRA_TRY(outcome("start_audio_capture"));
        return std::string("Mic");
    }
    void watch_sound_server() override { calls.push_back("watch_sound_server"); }
    void stop_audio_capture(hostra::AppHandle&, tide::audio::AudioState&) override
    {
        calls.push_back("stop_audio_capture");
    }
    Result<void> set_audio_device(const std::string& name) override { return outcome("set_audio_device " + name); }
    Json list_audio_devices() override { return Json::array(); }
    // Text
    void inject_text(const std::string& text, const std::string& method, bool restore_focus,
                     InsertionDone done) override
    {
        // Only a false restore_focus leaves a mark: text "y" with method "typing" gives
        // "inject_text y typing where the focus is", and with true just "inject_text y typing".
        auto result = outcome("inject_text " + text + " " + method + (restore_focus ? "" : " where the focus is"));
        // Either path calls done once, and before this function returns. call_with relies on that,
        // since it looks for the answer as soon as invoke_handler is back.
        if (!result)
            return done(std::move(result).take_error());
        done(tide::text_inject::InsertionOutcome::Pasted);
    }
    void hand_over_clipboard() override { calls.push_back("hand_over_clipboard"); }
    void save_focused_window() override { calls.push_back("save_focused_window"); }
    bool dictation_in_progress() override { return false; }
    Json get_cursor_position() override { return nullptr; }
    void start_mouse_hook(hostra::AppHandle&) override { calls.push_back("start_mouse_hook"); }
    void stop_mouse_hook() override { calls.push_back("stop_mouse_hook"); }
    // Session
    Result<void> clear_auth(hostra::AppHandle&) override { return outcome("clear_auth"); }
    Result<void> save_user(hostra::AppHandle&, const tide::auth::User& user) override
    {
        return outcome("save_user " + user.id);
    }
    Result<void> save_tokens(hostra::AppHandle&, const std::string& access, const std::string& refresh) override
    {
        return outcome("save_tokens " + access + " " + refresh);
    }
    void set_styles(std::vector<tide::auth::Style> styles) override
    {
        calls.push_back("set_styles " + std::to_string(styles.size()));
    }
    std::vector<tide::auth::Style> get_styles() override { return {}; }
    bool is_logged_in() override { return true; }
    // A default state: the auth state test expects it to come out as null user, tokens and
    // selected style with an empty list of styles.
    tide::auth::AuthState get_auth_state() override { return {}; }
    void set_selected_style(std::optional<std::string> id) override
    {
        calls.push_back("set_selected_style " + id.value_or("<none>"));
        selected_style = id;
    }
    std::optional<tide::auth::Style> get_selected_style() override { return std::nullopt; }
    bool stored_login_unreadable() override { return login_unreadable; }
    // Set by a test before the call; it is reported separately from the AuthState above.
    bool login_unreadable = false;
    // Tray
    Result<void> update_tray_menu(hostra::AppHandle&) override { return outcome("update_tray_menu"); }
    // Window
    Result<void> show_overlay(hostra::AppHandle&) override { return outcome("show_overlay"); }
    Result<void> hide_overlay(hostra::AppHandle&) override { return outcome("hide_overlay"); }
    Result<void> show_login_dialog(hostra::AppHandle&) override { return outcome("show_login_dialog"); }
    Result<void> show_settings_dialog(hostra::AppHandle&) override { return outcome("show_settings_dialog"); }
    Result<void> enable_autostart(hostra::AppHandle&) override { return outcome("enable_autostart"); }
    Result<void> disable_autostart(hostra::AppHandle&) override { return outcome("disable_autostart"); }
    Result<bool> is_autostart_enabled(hostra::AppHandle&) override
    {
        HOSTRA_TRY(outcome("is_autostart_enabled"));
        return true;
    }
};

// GoogleTest builds a new fixture for every test, so recorded calls, failures and the selected
// style do not carry over from one test to the next.
class Dispatcher : public ::testing::Test {
protected:
    // The audio bodies take an AudioState by reference, and the app's managed state is where this
    // fixture provides one.
    Dispatcher() { app.managed.manage(std::make_shared<tide::audio::AudioState>()); }

    // Three results are possible: nullopt when the name is not a command, a failed Result when the
    // command or its arguments failed, and a Result with the JSON answer otherwise. Arguments
    // default to an empty object.
    std::optional<Result<Json>> call(std::string_view name, const char* args_json = "{}")
    {
        return call_with(name, Json::parse(args_json));
    }

    // Takes ready-made JSON, for payloads that have no text form, such as raw bytes.
    std::optional<Result<Json>> call_with(std::string_view name, const Json& args)
    {
        // The same object fills all five places, which puts the calls of the different groups into
        // one list in the order they happened.
        tide::CommandBodies bodies {fake, fake, fake, fake, fake};
        std::optional<Result<Json>> answered;
        // The callback writes to a local variable, so the answer must come before this function
        // returns. A false result means the name was not recognised; a recognised name that gave
        // no answer is reported as a test failure below.
        if (!tide::invoke_handler(bodies, app, name, args, [&](Result<Json> outcome) { answered = std::move(outcome); }))
            return std::nullopt;
        EXPECT_TRUE(answered.has_value()) << name << " was not answered";
        return answered;
    }

    // For calls expected to fail. It uses EXPECT because the fatal ASSERT macros cannot be used in
    // a function that returns a value. An unexpected success gives an empty string, so the
    // caller's comparison with the error text fails too.
    std::string error_of(std::string_view name, const char* args_json)
    {
        auto outcome = call(name, args_json);
        EXPECT_TRUE(outcome.has_value()) << name;
        EXPECT_FALSE(outcome->ok()) << name;
        return outcome->ok() ? "" : outcome->error();
    }

    FakeBodies fake;
    FakeApp app;
};

TEST_F(Dispatcher, KnowsExactlyItsTwentyFiveNames)
{
    const char* names[] = {
        "logout_cmd", "show_overlay", "hide_overlay", "save_user_cmd", "set_styles_cmd", "get_styles_cmd",
        "inject_text_cmd", "save_tokens_cmd", "is_logged_in_cmd", "show_login_dialog", "stop_audio_capture",
        "get_auth_state_cmd", "start_audio_capture", "stop_mouse_hook_cmd", "start_mouse_hook_cmd",
        "show_settings_dialog", "set_audio_device_cmd", "enable_autostart_cmd", "disable_autostart_cmd",
        "set_selected_style_cmd", "get_selected_style_cmd", "list_audio_devices_cmd", "save_focused_window_cmd",
        "get_cursor_position_cmd", "is_autostart_enabled_cmd",
    };
    // Commands with required keys answer these empty arguments with an error. That still counts
    // here, because only an unknown name gives nullopt.
    for (const char* name : names)
        EXPECT_TRUE(call(name).has_value()) << name;

    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded zero bytes: "logout_cmd\0"sv has 11 characters. As a plain
    // C string it would end after 10 and be the valid name.
    const std::string_view near_misses[] = {"Logout_cmd",   "logout_cmd ",       "logout",         " logout_cmd",
                                            "LOGOUT_CMD",   "",                  "plugin:logout_cmd",
                                            "logout_cmd\0"sv, "logout_cmd\0x"sv, "is_logged_in_cmd\0"sv};
    for (auto name : near_misses)
        EXPECT_FALSE(call(name).has_value()) << '"' << name << '"';
}

TEST_F(Dispatcher, RawBytesInsteadOfArgumentsFailTheFirstKeyReadAndNothingElse)
{
    const Json bytes = Json::binary({1, 2, 3});
    struct Case {
        const char* command;
        const char* key;
    };
    // inject_text_cmd and save_tokens_cmd need two keys each, yet only the first is named, so
    // reading stops there. For set_selected_style_cmd, bytes are an error even though a missing
    // styleId is allowed.
    for (Case c : {Case {"inject_text_cmd", "text"}, Case {"save_tokens_cmd", "accessToken"},
                   Case {"set_selected_style_cmd", "styleId"}, Case {"save_user_cmd", "user"}}) {
        auto outcome = call_with(c.command, bytes);
        ASSERT_TRUE(outcome.has_value() && !outcome->ok()) << c.command;
        // Argument 0 is the command and 1 the key, each used twice in the message. The first case
        // begins "invalid args `text` for command `inject_text_cmd`".
        EXPECT_EQ(outcome->error(), fmt::format("invalid args `{1}` for command `{0}`: command {0} expected a value "
                                                "for key {1} but the IPC call used a bytes payload",
                                                c.command, c.key));
    }
    // Has to come before the logout below, which does run bodies and adds entries.
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.selected_style, "unchanged");
    // Commands that read no key never look at what came with them.
    EXPECT_EQ(call_with("is_logged_in_cmd", bytes)->value(), Json(true));
    EXPECT_TRUE(call_with("logout_cmd", bytes)->ok());
}

TEST_F(Dispatcher, NearMissesRunNoBody)
{
    // The answers are ignored on purpose; what counts is that no body ran, with a shortened name
    // or with a trailing space.
    call("logout");
    call("inject_text_cmd ");
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Dispatcher, ArgumentErrorsNameKeyCommandAndReason)
{
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // Keys are read in a fixed order and the first bad one is reported: with text null and method
    // 1, only text is named. An array in place of the object counts as a missing key, not as a
    // wrong type. The messages quote the value for integers, booleans and strings, but give just
    // the kind for null, sequences and maps.
    const Case cases[] = {
        {"inject_text_cmd", R"({"method": "typing"})",
         "invalid args `text` for command `inject_text_cmd`: command inject_text_cmd missing required key text"},
        {"inject_text_cmd", R"({"text": 5, "method": "typing"})",
         "invalid args `text` for command `inject_text_cmd`: invalid type: integer `5`, expected a string"},
        {"inject_text_cmd", R"({"text": null, "method": 1})",
         "invalid args `text` for command `inject_text_cmd`: invalid type: null, expected a string"},
        {"inject_text_cmd", R"({"text": "hi"})",
         "invalid args `method` for command `inject_text_cmd`: command inject_text_cmd missing required key method"},
        {"inject_text_cmd", R"({"text": "hi", "method": "typing", "restoreFocus": "yes"})",
         "invalid args `restoreFocus` for command `inject_text_cmd`: invalid type: string \"yes\", expected a boolean"},
        {"inject_text_cmd", R"([1, 2])",
         "invalid args `text` for command `inject_text_cmd`: command inject_text_cmd missing required key text"},
        {"save_tokens_cmd", R"({"refreshToken": "r"})",
         "invalid args `accessToken` for command `save_tokens_cmd`: command save_tokens_cmd missing required key "
         "accessToken"},
        {"save_tokens_cmd", R"({"accessToken": "a", "refreshToken": ["r"]})",
         "invalid args `refreshToken` for command `save_tokens_cmd`: invalid type: sequence, expected a string"},
        {"save_tokens_cmd", R"({"accessToken": {"a": 1}, "refreshToken": "r"})",
         "invalid args `accessToken` for command `save_tokens_cmd`: invalid type: map, expected a string"},
        {"set_audio_device_cmd", R"({"deviceName": true})",
         "invalid args `deviceName` for command `set_audio_device_cmd`: invalid type: boolean `true`, expected a "
         "string"},
        {"set_audio_device_cmd", R"({})",
         "invalid args `deviceName` for command `set_audio_device_cmd`: command set_audio_device_cmd missing required "
         "key deviceName"},
        {"set_selected_style_cmd", R"({"styleId": 7})",
         "invalid args `styleId` for command `set_selected_style_cmd`: invalid type: integer `7`, expected a string"},
        {"save_user_cmd", R"({})",
         "invalid args `user` for command `save_user_cmd`: command save_user_cmd missing required key user"},
        {"set_styles_cmd", R"({"style": []})",
         "invalid args `styles` for command `set_styles_cmd`: command set_styles_cmd missing required key styles"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args;
    // An argument failure runs no body and rebuilds nothing.
    EXPECT_TRUE(fake.calls.empty());
    // Still the starting value, so the case with styleId 7 did not fall back to selecting no
    // style.
    EXPECT_EQ(fake.selected_style, "unchanged");
}

TEST_F(Dispatcher, RecordArgumentsUseTheRecordReaders)
{
    // A user may come as an object or as an array of its fields in order. The object may leave
    // fields out, and in the array the first element is the id, here "u2".
    ASSERT_TRUE(call("save_user_cmd", R"({"user": {"id": "u1", "email": "e"}})")->ok());
    ASSERT_TRUE(call("save_user_cmd", R"({"user": ["u2", "e", null, null]})")->ok());
    EXPECT_EQ(error_of("save_user_cmd", R"({"user": "u3"})"),
              "invalid args `user` for command `save_user_cmd`: invalid type: string \"u3\", expected struct User");
    EXPECT_EQ(error_of("save_user_cmd", R"({"user": null})"),
              "invalid args `user` for command `save_user_cmd`: invalid type: null, expected struct User");
    ASSERT_TRUE(call("set_styles_cmd", R"({"styles": [{"id": "s", "name": "n", "prompt": "p", "isDefault": true,
                                                      "isSystemTemplate": false, "isHidden": true}]})")->ok());
    EXPECT_EQ(error_of("set_styles_cmd", R"({"styles": {}})"),
              "invalid args `styles` for command `set_styles_cmd`: invalid type: map, expected a sequence");
    // The rejected records in between leave no entry, and each accepted one is followed by its own
    // tray rebuild.
    EXPECT_THAT(fake.calls, ElementsAre("save_user u1", "update_tray_menu", "save_user u2", "update_tray_menu",
                                        "set_styles 1", "update_tray_menu"));
}

TEST_F(Dispatcher, InjectTextLogsLengthInBytesAndOutcome)
{
    CapturedLog log;
    // "héllo" has five characters, but é takes two bytes in UTF-8, which is why the log below says
    // 6.
    auto landed = call("inject_text_cmd", R"({"text": "héllo", "method": "typing", "restoreFocus": true})");
    ASSERT_TRUE(landed->ok());
    // The page learns what became of the text.
    EXPECT_EQ(landed->value(), Json({{"outcome", "pasted"}}));
    fake.failing = "inject_text x clipboard";
    EXPECT_EQ(error_of("inject_text_cmd", R"({"text": "x", "method": "clipboard"})"), "inject_text x clipboard failed");
    // Compared before the next two calls, which would add lines of their own. Each call logs a
    // line before the body's outcome is known and one after it.
    EXPECT_THAT(log.lines(), ElementsAre("out: [Hostra] inject_text_cmd called with text length: 6, method: typing",
                                         "out: [Hostra] inject_text_cmd succeeded",
                                         "out: [Hostra] inject_text_cmd called with text length: 1, method: clipboard",
                                         "out: [Hostra] inject_text_cmd failed: inject_text x clipboard failed"));
    ASSERT_TRUE(call("inject_text_cmd", R"({"text": "y", "method": "typing", "restoreFocus": false})")->ok());
    ASSERT_TRUE(call("inject_text_cmd", R"({"text": "z", "method": "clipboard", "restoreFocus": null})")->ok());
    // The four calls send restoreFocus as true, absent, false and null. Only false drops the
    // restoring of focus; absent and null count as true.
    EXPECT_THAT(fake.calls, ElementsAre("inject_text héllo typing", "inject_text x clipboard",
                                        "inject_text y typing where the focus is", "inject_text z clipboard"));
}

TEST_F(Dispatcher, ArgumentFailureOfInjectTextLogsNothing)
{
    // Capturing starts before the call, so the "called with" line would be seen if it were written
    // before the arguments had been checked.
    CapturedLog log;
    error_of("inject_text_cmd", R"({"method": "typing"})");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Dispatcher, SelectedStyleAbsentOrNullMeansNone)
{
    // The third case carries only keys the command does not know; they are ignored and styleId
    // counts as absent.
    for (const char* args : {"{}", R"({"styleId": null})", R"({"app": 1, "state": 2})"}) {
        fake.calls.clear();
        auto outcome = call("set_selected_style_cmd", args);
        ASSERT_TRUE(outcome->ok()) << args;
        EXPECT_EQ(outcome->value(), Json(nullptr));
        EXPECT_EQ(fake.selected_style, std::nullopt);
        // From the second round on, selected_style is already nullopt, so it is this entry that
        // shows the body ran again.
        EXPECT_THAT(fake.calls, ElementsAre("set_selected_style <none>", "update_tray_menu")) << args;
    }
    ASSERT_TRUE(call("set_selected_style_cmd", R"({"styleId": "s1"})")->ok());
    EXPECT_EQ(fake.selected_style, "s1");
}

TEST_F(Dispatcher, TrayRebuildFollowsSessionChangesOnlyWhenTheyHeld)
{
    // Each change is followed by its own rebuild, which gives two "update_tray_menu" entries in
    // the list below.
    ASSERT_TRUE(call("save_tokens_cmd", R"({"accessToken": "a", "refreshToken": "r"})")->ok());
    ASSERT_TRUE(call("logout_cmd", R"({"app": 1})")->ok());
    EXPECT_THAT(fake.calls, ElementsAre("save_tokens a r", "update_tray_menu", "clear_auth", "update_tray_menu"));

    fake.calls.clear();
    fake.failing = "save_tokens a r";
    EXPECT_EQ(error_of("save_tokens_cmd", R"({"accessToken": "a", "refreshToken": "r"})"), "save_tokens a r failed");
    // The failed save is recorded, but no rebuild follows it.
    EXPECT_THAT(fake.calls, ElementsAre("save_tokens a r"));

    // A failing rebuild is the command's error, though the change itself stays.
    fake.calls.clear();
    // Now the change succeeds and the step after it fails. The style "s2" is kept, so a caller
    // that gets this error cannot conclude that nothing was changed.
    fake.failing = "update_tray_menu";
    EXPECT_EQ(error_of("logout_cmd", "{}"), "update_tray_menu failed");
    EXPECT_EQ(error_of("set_selected_style_cmd", R"({"styleId": "s2"})"), "update_tray_menu failed");
    EXPECT_EQ(fake.selected_style, "s2");
    EXPECT_THAT(fake.calls, ElementsAre("clear_auth", "update_tray_menu", "set_selected_style s2", "update_tray_menu"));
}

TEST_F(Dispatcher, ResultsOfTheSimpleCommands)
{
    EXPECT_EQ(call("start_audio_capture")->value(), Json("Mic"));
    // A command without a result of its own answers JSON null. The unknown key "state" does no
    // harm.
    EXPECT_EQ(call("stop_audio_capture", R"({"state": 1})")->value(), Json(nullptr));
    // The whole argument value may be null for a command that reads no key.
    EXPECT_EQ(call("is_logged_in_cmd", "null")->value(), Json(true));
    EXPECT_EQ(call("is_autostart_enabled_cmd")->value(), Json(true));
    // An absent style becomes null, whereas the empty lists below become [] and not null.
    EXPECT_EQ(call("get_selected_style_cmd")->value(), Json(nullptr));
    EXPECT_EQ(call("get_cursor_position_cmd")->value(), Json(nullptr));
    EXPECT_EQ(call("list_audio_devices_cmd")->value(), Json::array());
    EXPECT_EQ(call("get_styles_cmd")->value(), Json::array());
    // Replacing the failing entry also lets the previous one succeed again.
    fake.failing = "show_login_dialog";
    EXPECT_EQ(error_of("show_login_dialog", "{}"), "show_login_dialog failed");
    fake.failing = "set_audio_device Nope";
    EXPECT_EQ(error_of("set_audio_device_cmd", R"({"deviceName": "Nope"})"), "set_audio_device Nope failed");
}

// The page learns from the auth state it reads anyway whether its login dialog must say that
// the stored login could not be read.
TEST_F(Dispatcher, AuthStateAnswerSaysWhetherTheStoredLoginCouldBeRead)
{
    for (bool unreadable : {false, true}) {
        fake.login_unreadable = unreadable;
        // The answer uses names such as access_token, while the arguments the page sends are
        // spelled accessToken. The flag is added as one more field beside those of the state, and
        // it is there when false too.
        Json expected = Json::parse(R"({"user":null,"access_token":null,"refresh_token":null,"styles":[],)"
                                    R"("selected_style_id":null})");
        expected["stored_login_unreadable"] = unreadable;
        EXPECT_EQ(call("get_auth_state_cmd")->value(), expected);
    }
}

} // namespace
