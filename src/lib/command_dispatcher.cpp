/*
 * Maps command names to handlers that read the JSON arguments, call the matching body and turn its
 * result into JSON or an error. invoke_handler looks first in the table of commands that answer at
 * once, then in the table of those that receive the answer callback and call it themselves.
 * Handlers that change the session also rebuild the tray menu before they answer. Both tables are
 * built on first use and stay unchanged after that, while the bodies come in by reference with
 * each call.
 */
#include "lib/command_dispatcher.h"

#include "hostra/json_mismatch.h"
#include "hostra/log.h"
#include "lib/command_arguments.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <unordered_map>

namespace tide {

using hostra::AppHandle;
using hostra::Json;
using hostra::Result;

namespace {

using Handler = std::function<Result<Json>(CommandBodies&, AppHandle&, const CommandArguments&)>;

// A body without a value still has to answer something, so success becomes JSON null.
Result<Json> null_or_error(Result<void> outcome)
{
    if (!outcome)
        return std::move(outcome).take_error();
    return Json(nullptr);
}

// The tray menu shows the session, so every change to it ends with a rebuild. A body
// failure leaves the menu alone; a rebuild failure is reported though the change stays.
Result<Json> then_rebuild_tray(CommandBodies& bodies, AppHandle& app, Result<void> body_outcome)
{
    // The body already ran while the caller evaluated this function's arguments, so its outcome is
    // settled before the menu is touched.
    if (!body_outcome)
        return std::move(body_outcome).take_error();
    return null_or_error(bodies.tray.update_tray_menu(app));
}

// Answers once the text went in: a long typed text takes many seconds, during which
// the main loop runs on.
void inject_text_cmd(CommandBodies& bodies, AppHandle&, const CommandArguments& args, const hostra::Answer& answer)
{
    // The arguments are checked in the order text, method, restoreFocus, and the first failure is
    // the one answered. This handler returns void, so it passes each error to answer itself where
    // the others use HOSTRA_TRY.
    auto text = args.required_string("text");
    if (!text)
        return answer(std::move(text).take_error());
    auto method = args.required_string("method");
    if (!method)
        return answer(std::move(method).take_error());
    // Absent: the saved window, as the page asks for unless the user clicked elsewhere.
    auto restore_focus = args.optional("restoreFocus");
    if (!restore_focus)
        return answer(std::move(restore_focus).take_error());
    // There are two levels here: the Result holds a pointer, which is null when the key is absent
    // or its value is null. So "restoreFocus": "yes" fails on this line, while "restoreFocus":
    // null counts as absent and later becomes true.
    if (*restore_focus && !(*restore_focus)->is_boolean())
        return answer(args.error("restoreFocus", hostra::invalid_type(**restore_focus, "a boolean")));
    // The text itself stays out of the log: it is whatever the user dictated.
    hostra::log_out(
        fmt::format("[Hostra] inject_text_cmd called with text length: {}, method: {}", text->size(), *method));
    // The callback may run after this function has returned. It therefore captures its own copy of
    // answer and nothing of args, text or method, which are borrowed or local and gone by then.
    bodies.text.inject_text(*text, *method, *restore_focus ? (*restore_focus)->get<bool>() : true,
                            [answer](Result<text_inject::InsertionOutcome> outcome) {
                                if (!outcome) {
                                    hostra::log_out(
                                        fmt::format("[Hostra] inject_text_cmd failed: {}", outcome.error()));
                                    return answer(std::move(outcome).take_error());
                                }
                                hostra::log_out("[Hostra] inject_text_cmd succeeded");
                                // The page tells the user when a paste is not confirmed.
                                answer(Json {{"outcome", std::string(text_inject::outcome_name(*outcome))}});
                            });
}

Result<Json> save_user_cmd(CommandBodies& bodies, AppHandle& app, const CommandArguments& args)
{
    const Json* value = HOSTRA_TRY(args.required("user"));
    // The converter reports a bare reason; args.error adds the command and the key, so a malformed
    // user reads like every other argument error. It returns before the body is called, so nothing
    // is saved.
    auto user = auth::user_from_json_value(*value);
    if (!user)
        return args.error("user", user.error());
    return then_rebuild_tray(bodies, app, bodies.session.save_user(app, *user));
}

Result<Json> set_styles_cmd(CommandBodies& bodies, AppHandle& app, const CommandArguments& args)
{
    const Json* value = HOSTRA_TRY(args.required("styles"));
    auto styles = auth::styles_from_json_value(*value);
    if (!styles)
        return args.error("styles", styles.error());
    // Reached once the whole value has converted, so a malformed list leaves the stored styles as
    // they were. This body returns no outcome for then_rebuild_tray to check, so the menu is
    // rebuilt directly.
    bodies.session.set_styles(std::move(*styles));
    return null_or_error(bodies.tray.update_tray_menu(app));
}

Result<Json> save_tokens_cmd(CommandBodies& bodies, AppHandle& app, const CommandArguments& args)
{
    // Both tokens are read before the body runs: a call that carries just one of them fails
    // without saving either.
    auto access_token = HOSTRA_TRY(args.required_string("accessToken"));
    auto refresh_token = HOSTRA_TRY(args.required_string("refreshToken"));
    return then_rebuild_tray(bodies, app, bodies.session.save_tokens(app, access_token, refresh_token));
}

Result<Json> set_selected_style_cmd(CommandBodies& bodies, AppHandle& app, const CommandArguments& args)
{
    // A missing or null styleId reaches the body as an empty optional. A value of another type,
    // such as the number 5, is an error, and the selection is not touched.
    auto style_id = HOSTRA_TRY(args.optional_string("styleId"));
    bodies.session.set_selected_style(std::move(style_id));
    return null_or_error(bodies.tray.update_tray_menu(app));
}

Result<Json> get_styles_cmd(CommandBodies& bodies, AppHandle&, const CommandArguments&)
{
    // Starting from an explicit array makes an empty style list answer []; a default-constructed
    // Json would answer null.
    Json styles = Json::array();
    for (const auto& style : bodies.session.get_styles())
        styles.push_back(auth::style_to_json_value(style));
    return styles;
}

Result<Json> get_selected_style_cmd(CommandBodies& bodies, AppHandle&, const CommandArguments&)
{
    auto style = bodies.session.get_selected_style();
    // Having no selection is a normal answer, not an error, so the page has to expect null here.
    if (!style)
        return Json(nullptr);
    return auth::style_to_json_value(*style);
}

Result<Json> start_audio_capture(CommandBodies& bodies, AppHandle& app, const CommandArguments&)
{
    // Start and stop both look the AudioState up in the app's state, so they work on the same
    // object and this code keeps none of its own. On success the page gets the device name the
    // body returned.
    auto state = app.state().get<audio::AudioState>();
    auto device_name = HOSTRA_TRY(bodies.audio.start_audio_capture(app, *state));
    return Json(std::move(device_name));
}

Result<Json> stop_audio_capture(CommandBodies& bodies, AppHandle& app, const CommandArguments&)
{
    bodies.audio.stop_audio_capture(app, *app.state().get<audio::AudioState>());
    return Json(nullptr);
}

Result<Json> set_audio_device_cmd(CommandBodies& bodies, AppHandle&, const CommandArguments& args)
{
    auto device_name = HOSTRA_TRY(args.required_string("deviceName"));
    return null_or_error(bodies.audio.set_audio_device(device_name));
}

Result<Json> autostart_enabled(CommandBodies& bodies, AppHandle& app, const CommandArguments&)
{
    auto enabled = HOSTRA_TRY(bodies.window.is_autostart_enabled(app));
    return Json(enabled);
}

// Bodies that return nothing and cannot fail answer null.
template <typename Fn>
Handler returning_null(Fn fn)
{
    // The handler keeps its own copy of fn, because it stays in the static table long after this
    // function has ended. The arguments are ignored, so extra keys or a bytes payload do not make
    // these commands fail.
    return [fn](CommandBodies& bodies, AppHandle& app, const CommandArguments&) -> Result<Json> {
        fn(bodies, app);
        return Json(nullptr);
    };
}

template <typename Fn>
Handler window_operation(Fn fn)
{
    // Unlike returning_null, this keeps the outcome of fn: a failed window operation reaches the
    // page as an error, a successful one as null.
    return [fn](CommandBodies& bodies, AppHandle& app, const CommandArguments&) {
        return null_or_error(fn(bodies.window, app));
    };
}

const std::unordered_map<std::string_view, Handler>& command_table()
{
    // The keys are views of string literals, which live as long as the program; a key built at run
    // time would dangle. A name belongs in one of the two tables only, since this one is searched
    // first and would hide an entry in the other.
    static const std::unordered_map<std::string_view, Handler> table = {
        {"logout_cmd",
         [](CommandBodies& b, AppHandle& app, const CommandArguments&) {
             return then_rebuild_tray(b, app, b.session.clear_auth(app));
         }},
        {"show_overlay", window_operation([](WindowCommands& w, AppHandle& app) { return w.show_overlay(app); })},
        {"hide_overlay", window_operation([](WindowCommands& w, AppHandle& app) { return w.hide_overlay(app); })},
        {"save_user_cmd", save_user_cmd},
        {"set_styles_cmd", set_styles_cmd},
        {"get_styles_cmd", get_styles_cmd},
        {"save_tokens_cmd", save_tokens_cmd},
        {"is_logged_in_cmd",
         [](CommandBodies& b, AppHandle&, const CommandArguments&) -> Result<Json> {
             return Json(b.session.is_logged_in());
         }},
        {"show_login_dialog",
         window_operation([](WindowCommands& w, AppHandle& app) { return w.show_login_dialog(app); })},
        {"stop_audio_capture", stop_audio_capture},
        {"get_auth_state_cmd",
         [](CommandBodies& b, AppHandle&, const CommandArguments&) -> Result<Json> {
             // The session as stored, and whether the login stored at start could not be
             // read, which the page's login dialog says.
             Json answer = auth::auth_state_to_json_value(b.session.get_auth_state());
             // Added to the object the converter built, so the page gets the session and this flag
             // in one answer.
             answer["stored_login_unreadable"] = b.session.stored_login_unreadable();
             return answer;
         }},
        {"start_audio_capture", start_audio_capture},
        {"stop_mouse_hook_cmd", returning_null([](CommandBodies& b, AppHandle&) { b.text.stop_mouse_hook(); })},
        {"start_mouse_hook_cmd",
         returning_null([](CommandBodies& b, AppHandle& app) { b.text.start_mouse_hook(app); })},
        {"show_settings_dialog",
         window_operation([](WindowCommands& w, AppHandle& app) { return w.show_settings_dialog(app); })},
        {"set_audio_device_cmd", set_audio_device_cmd},
        {"enable_autostart_cmd",
         window_operation([](WindowCommands& w, AppHandle& app) { return w.enable_autostart(app); })},
        {"disable_autostart_cmd",
         window_operation([](WindowCommands& w, AppHandle& app) { return w.disable_autostart(app); })},
        {"set_selected_style_cmd", set_selected_style_cmd},
        {"get_selected_style_cmd", get_selected_style_cmd},
        {"list_audio_devices_cmd",
         [](CommandBodies& b, AppHandle&, const CommandArguments&) -> Result<Json> {
             return b.audio.list_audio_devices();
         }},
        {"save_focused_window_cmd", returning_null([](CommandBodies& b, AppHandle&) { b.text.save_focused_window(); })},
        {"get_cursor_position_cmd",
         [](CommandBodies& b, AppHandle&, const CommandArguments&) -> Result<Json> {
             // Null is a possible answer: DesktopTextCommands returns it when the focus tracker
             // yields no position.
             return b.text.get_cursor_position();
         }},
        {"is_autostart_enabled_cmd", autostart_enabled},
    };
    return table;
}

using LaterHandler = std::function<void(CommandBodies&, AppHandle&, const CommandArguments&, const hostra::Answer&)>;

// The commands that answer after they return, from the main loop.
const std::unordered_map<std::string_view, LaterHandler>& later_command_table()
{
    // A handler listed here must call answer exactly once on each of its paths, because
    // invoke_handler does not answer for it.
    static const std::unordered_map<std::string_view, LaterHandler> table = {
        {"inject_text_cmd", inject_text_cmd},
    };
    return table;
}

} // namespace

bool invoke_handler(CommandBodies& bodies, AppHandle& app, std::string_view command, const Json& args,
                    const hostra::Answer& answer)
{
    if (auto it = command_table().find(command); it != command_table().end()) {
        // The result, value or error, is answered before this function returns. CommandArguments
        // is a temporary that ends with the statement and only refers to args, so a handler must
        // not keep it or a pointer it handed out.
        answer(it->second(bodies, app, CommandArguments(it->first, args)));
        return true;
    }
    if (auto it = later_command_table().find(command); it != later_command_table().end()) {
        it->second(bodies, app, CommandArguments(it->first, args), answer);
        return true;
    }
    // Nothing has been answered at this point, so the caller still owes the page a reply.
    return false;
}

} // namespace tide
