#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on this desktop against the
# local stand-in backend (http://127.0.0.1:8787). Stop it from its tray menu ("Quit") or
# with Ctrl+C here. The built program becomes your handler of "quillmarch:" links, so the
# browser's sign-in ends back in it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program keeps to one instance per desktop session: a second start only hands its
# arguments (a login link) to the running one and ends. Without arguments there is nothing
# to hand over, so say so before building anything.
bus_name=com.quillmarch.tide
if [ $# -eq 0 ] && command -v dbus-send >/dev/null 2>&1; then
  owned=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$bus_name" 2>/dev/null || true)
  if [[ "$owned" == *"boolean true"* ]]; then
    echo "Quillmarch Tide is already running: use its tray icon (Start Dictation, Settings, Quit)."
    exit 0
  fi
fi

scripts/install-deps.sh --missing
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs here: the program with its page, and the stand-in backend's packages. The
# tests, the test harness and the benchmarks are scripts/test.sh's to build.
cmake --build build -j "$(nproc)" --target quillmarch-tide stand_in_backend
scripts/register-link-handler.sh "$PWD/build/quillmarch-tide"

# A backend left listening on the port (by another run, or started by hand) serves this
# run as well; a second one could not listen there.
if (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
  echo "A backend already listens on http://127.0.0.1:8787: using it."
else
  node backend/server.js --port 8787 &
  backend=$!
  trap 'kill $backend 2>/dev/null || true' EXIT
fi

./build/quillmarch-tide "$@"
