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

# Audio server: a null sink whose monitor, remapped, is the default microphone; a second
# pair of the same kind is a microphone the user may choose instead. It runs
# in the foreground of a background job so that its process id is ours to end: a
# daemonised server writes no pid file here and would outlive the session.
export TIDE_TEST_SINK=tide_speaker
export TIDE_TEST_HEADSET_SINK=tide_headset_speaker
export TIDE_TEST_HEADSET=tide_headset
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit=yes -n --use-pid-file=no \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=$TIDE_TEST_SINK rate=48000 channels=2" \
  --load="module-remap-source source_name=tide_microphone master=$TIDE_TEST_SINK.monitor source_properties=device.description=Tide-Test-Microphone" \
  --load="module-null-sink sink_name=$TIDE_TEST_HEADSET_SINK rate=48000 channels=2" \
  --load="module-remap-source source_name=$TIDE_TEST_HEADSET master=$TIDE_TEST_HEADSET_SINK.monitor source_properties=device.description=Tide-Test-Headset" \
  --log-target=file:"$session_dir/pulse.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if pactl set-default-source tide_microphone >/dev/null 2>&1 && pactl set-default-sink "$TIDE_TEST_SINK" >/dev/null 2>&1; then
  # A microphone delivers from its hardware clock all the time; an idle null sink
  # instead renders in blocks of up to 2 s, so its monitor would hand a new capture its
  # first buffer seconds late. A never-ending silent stream makes the sink run like a
  # sound card; what a test plays into the sink mixes with it. Its 40 ms pace is a
  # sound card's usual period: a shorter one would wake every recording client (and so
  # inflate the program's CPU figures) far more often than real hardware does.
  pacat --playback -d "$TIDE_TEST_SINK" --latency-msec=40 --rate=48000 --channels=2 --format=s16le \
    </dev/zero >/dev/null 2>&1 &
  pids+=($!)
  pacat --playback -d "$TIDE_TEST_HEADSET_SINK" --latency-msec=40 --rate=48000 --channels=2 --format=s16le \
    </dev/zero >/dev/null 2>&1 &
  pids+=($!)
else
  echo "warning: PulseAudio did not start" >&2
fi
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

# Test-only: WebKit's compositing path needs a GPU; under Xvfb it renders blank.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

set +e
"$@"
status=$?
set -e
exit $status
