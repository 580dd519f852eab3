#!/usr/bin/env bash
# Installs every Debian package the build, the program and the test suite need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # desktop framework: GTK 3 + WebKitGTK 4.1
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # icon decoding at build time
  libgdk-pixbuf-2.0-dev
  # libraries
  nlohmann-json3-dev libfmt-dev libbrotli-dev brotli libglib2.0-dev
  portaudio19-dev libasound2-plugins libsoxr-dev libsamplerate0-dev libspeexdsp-dev
  libsecret-1-dev libsodium-dev libayatana-appindicator3-dev libsoup-3.0-dev
  libx11-dev libxtst-dev libxi-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # services and tools the tests drive the program with
  xvfb xauth x11-utils xdotool xclip openbox desktop-file-utils strace
  xterm lxterminal
  dbus dbus-x11 gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils alsa-utils sox espeak-ng
  python3 python3-gi gir1.2-glib-2.0 python3-pytest
  webkit2gtk-driver
)

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
