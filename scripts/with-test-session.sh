#!/usr/bin/env bash
# Runs a command inside a private desktop session like the one users have: a real X
# server (Xvfb), a D-Bus session bus, an unlocked Secret Service keyring and a
# PulseAudio server whose default microphone the tests can feed.
#
#   scripts/with-test-session.sh COMMAND [ARGS...]
#
# Exposes to the command:
#   DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER  the session's services; the display and
#                                                   the bus also take other users' programs
#   TIDE_TEST_SINK                                  PulseAudio sink whose monitor is the default
#                                                   source: play into it (pacat -d) to "speak"
#   TIDE_TEST_HEADSET, TIDE_TEST_HEADSET_SINK       a second microphone, not the default one: its
#                                                   PulseAudio source name (its description is
#                                                   "Tide-Test-Headset"), and the sink that feeds it
#   TIDE_TEST_PULSE_SCRIPT, TIDE_TEST_PULSE_DIR     the script that starts (and stops) the audio
#                                                   server with the same modules, and where it keeps
#                                                   the server's process id (pulse.pid)
#   XDG_DATA_HOME, XDG_CONFIG_HOME, HOME            a throw-away home, so tests never touch the
#                                                   real user's files
set -euo pipefail

if [ -z "${TIDE_INSIDE_DBUS:-}" ]; then
  export TIDE_INSIDE_DBUS=1
  exec dbus-run-session --config-file="$(dirname "$(readlink -f "$0")")/test-session-bus.conf" -- "$0" "$@"
fi

session_dir=$(mktemp -d /tmp/tide-session.XXXXXX)
pids=()
# Every service of the session is ended by its own process id, newest first (the
# microphone's feeder before the audio server), so nothing outlives the session.
cleanup() {
  "${TIDE_TEST_PULSE_SCRIPT:-/bin/true}" stop 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$session_dir"
}
trap cleanup EXIT

export HOME="$session_dir/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session_dir/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# X server. -displayfd picks a free display number, so parallel sessions never collide.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp +extension XInputExtension \
  +extension XTEST >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display_number <&"$display_fd"
export DISPLAY=":$display_number"

# Secret Service, unlocked with a throw-away password.
eval "$(printf '%s' "tide-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# Audio server, with a default microphone the tests feed and a second one to choose; a test
# that stops or kills it starts it again with the same script (TIDE_TEST_PULSE_SCRIPT).
export TIDE_TEST_SINK=tide_speaker
export TIDE_TEST_HEADSET_SINK=tide_headset_speaker
export TIDE_TEST_HEADSET=tide_headset
export TIDE_TEST_PULSE_DIR="$session_dir"
export TIDE_TEST_PULSE_SCRIPT="$(cd "$(dirname "$0")" && pwd)/test-session-pulse.sh"
"$TIDE_TEST_PULSE_SCRIPT" start || true
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

# Test-only: WebKit's compositing path needs a GPU; under Xvfb it renders blank.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

set +e
"$@"
status=$?
set -e
exit $status
