#pragma once

#include "audio/audio_state.h"
#include "auth/session_records.h"
#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <vector>

namespace tide {

// The bodies the command dispatcher runs, one interface per subsystem that owns them.
// The dispatcher only reads arguments, calls these and answers; tests substitute fakes.

class AudioCommands {
public:
    virtual ~AudioCommands() = default;
    // The name of the input device in use.
    virtual hostra::Result<std::string> start_audio_capture(hostra::AppHandle& app, audio::AudioState& state) = 0;
    virtual void stop_audio_capture(audio::AudioState& state) = 0;
    virtual hostra::Result<void> set_audio_device(const std::string& device_name) = 0;
    // An array of {"name","is_default","is_selected"}.
    virtual hostra::Json list_audio_devices() = 0;
};

class TextCommands {
public:
    virtual ~TextCommands() = default;
    virtual hostra::Result<void> inject_text(const std::string& text, const std::string& method) = 0;
    virtual void save_focused_window() = 0;
    // [x, y] in physical pixels, or null when the position cannot be read.
    virtual hostra::Json get_cursor_position() = 0;
    virtual void start_mouse_hook(hostra::AppHandle& app) = 0;
    virtual void stop_mouse_hook() = 0;
};

class SessionCommands {
public:
    virtual ~SessionCommands() = default;
    virtual hostra::Result<void> clear_auth(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> save_user(hostra::AppHandle& app, const auth::User& user) = 0;
    virtual hostra::Result<void> save_tokens(hostra::AppHandle& app, const std::string& access_token,
                                             const std::string& refresh_token) = 0;
    virtual void set_styles(std::vector<auth::Style> styles) = 0;
    virtual std::vector<auth::Style> get_styles() = 0;
    virtual bool is_logged_in() = 0;
    virtual auth::AuthState get_auth_state() = 0;
    virtual void set_selected_style(std::optional<std::string> style_id) = 0;
    virtual std::optional<auth::Style> get_selected_style() = 0;
};

class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    virtual hostra::Result<void> update_tray_menu(hostra::AppHandle& app) = 0;
};

class WindowCommands {
public:
    virtual ~WindowCommands() = default;
    virtual hostra::Result<void> show_overlay(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> hide_overlay(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> show_login_dialog(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> show_settings_dialog(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> enable_autostart(hostra::AppHandle& app) = 0;
    virtual hostra::Result<void> disable_autostart(hostra::AppHandle& app) = 0;
    virtual hostra::Result<bool> is_autostart_enabled(hostra::AppHandle& app) = 0;
};

struct CommandBodies {
    AudioCommands& audio;
    TextCommands& text;
    SessionCommands& session;
    TrayMenu& tray;
    WindowCommands& window;
};

} // namespace tide
