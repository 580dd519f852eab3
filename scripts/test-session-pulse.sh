#!/usr/bin/env bash
# The test session's PulseAudio server: a null sink whose monitor, remapped, is the default
# microphone, and a second pair of the same kind that is a microphone the user may choose
# instead, each sink fed a never-ending silent stream. scripts/with-test-session.sh starts it;
# a test that stops or kills the server starts it again the same way, with the same modules.
#
#   scripts/test-session-pulse.sh start   start the server and its feeders (the session's runs
#                                         only while none is running)
#   scripts/test-session-pulse.sh stop    end whatever the starts wrote down, newest first
#
# Needs XDG_RUNTIME_DIR, TIDE_TEST_PULSE_DIR (where it keeps its log and the process ids of
# what it started), TIDE_TEST_SINK, TIDE_TEST_HEADSET_SINK and TIDE_TEST_HEADSET. The server's
# own process id is in "$TIDE_TEST_PULSE_DIR/pulse.pid".
set -euo pipefail

dir=${TIDE_TEST_PULSE_DIR:?TIDE_TEST_PULSE_DIR is unset}
started="$dir/pulse-processes"

case "${1:-}" in
start)
  # What an earlier start left that has ended since (a test killed the server) is forgotten,
  # so that the stop never signals a process id the system has given to another process.
  if [ -f "$started" ]; then
    while read -r pid; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done <"$started" >"$started.alive" || true
    mv "$started.alive" "$started"
  fi
  # In the foreground of a background job, so that its process id is ours to end: a
  # daemonised server writes no pid file here and would outlive the session.
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit=yes -n --use-pid-file=no \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=$TIDE_TEST_SINK rate=48000 channels=2" \
    --load="module-remap-source source_name=tide_microphone master=$TIDE_TEST_SINK.monitor source_properties=device.description=Tide-Test-Microphone" \
    --load="module-null-sink sink_name=$TIDE_TEST_HEADSET_SINK rate=48000 channels=2" \
    --load="module-remap-source source_name=$TIDE_TEST_HEADSET master=$TIDE_TEST_HEADSET_SINK.monitor source_properties=device.description=Tide-Test-Headset" \
    --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  echo $! >"$dir/pulse.pid"
  echo $! >>"$started"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl set-default-source tide_microphone >/dev/null 2>&1 || ! pactl set-default-sink "$TIDE_TEST_SINK" >/dev/null 2>&1; then
    echo "warning: PulseAudio did not start" >&2
    exit 1
  fi
  # A microphone delivers from its hardware clock all the time; an idle null sink
  # instead renders in blocks of up to 2 s, so its monitor would hand a new capture its
  # first buffer seconds late. A never-ending silent stream makes the sink run like a
  # sound card; what a test plays into the sink mixes with it. The stream refills its
  # buffer in parts of its latency, and the sink and its monitor move at that pace: with
  # 160 ms a recording client wakes about 30 times a second, as with a sound card's
  # usual periods; with 40 ms it woke a hundred times a second, far more often than real
  # hardware makes it, and that inflated the program's CPU figures.
  for sink in "$TIDE_TEST_SINK" "$TIDE_TEST_HEADSET_SINK"; do
    pacat --playback -d "$sink" --latency-msec=160 --rate=48000 --channels=2 --format=s16le \
      </dev/zero >/dev/null 2>&1 &
    echo $! >>"$started"
  done
  ;;
stop)
  if [ -f "$started" ]; then
    tac "$started" | while read -r pid; do kill "$pid" 2>/dev/null || true; done
    rm -f "$started"
  fi
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
