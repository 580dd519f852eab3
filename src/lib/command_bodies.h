#pragma once

#include "audio/audio_command_bodies.h"
#include "auth/session_command_bodies.h"
#include "lib/window_command_bodies.h"
#include "text_inject/text_command_bodies.h"
#include "tray/tray_menu_body.h"

namespace tide {

// The bodies the command dispatcher runs, each behind the interface its subsystem
// declares. The dispatcher only reads arguments, calls these and answers.
struct CommandBodies {
    audio::AudioCommands& audio;
    text_inject::TextCommands& text;
    auth::SessionCommands& session;
    tray::TrayMenu& tray;
    WindowCommands& window;
};

} // namespace tide
