#!/usr/bin/env bash
# Installs every Debian package the build, the program and the test suite need.
#
#   scripts/install-deps.sh             refreshes the package lists and installs them all
#                                       (safe to run again: apt-get skips what is there)
#   scripts/install-deps.sh --missing   installs only the packages that are not installed,
#                                       quietly; does nothing at all when none is missing
set -euo pipefail

missing_only=0
case "${1:-}" in
  "") ;;
  --missing) missing_only=1 ;;
  *) echo "usage: $0 [--missing]" >&2; exit 2 ;;
esac

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # desktop framework: GTK 3 + WebKitGTK 4.1
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the overlay's warnings show emoji ("⚠️", "🔇")
  fonts-noto-color-emoji
  # icon decoding at build time
  libgdk-pixbuf-2.0-dev
  # libraries
  nlohmann-json3-dev libfmt-dev libbrotli-dev brotli libglib2.0-dev
  libpulse-dev libsoxr-dev libsamplerate0-dev libspeexdsp-dev
  libsecret-1-dev libsodium-dev libayatana-appindicator3-dev libsoup-3.0-dev
  libx11-dev libxtst-dev libxi-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # services and tools the tests drive the program with
  xvfb xauth x11-utils xdotool xclip openbox desktop-file-utils strace
  xterm lxterminal stterm
  dbus dbus-x11 gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils alsa-utils sox espeak-ng
  python3 python3-gi gir1.2-glib-2.0 python3-pytest
  webkit2gtk-driver
)

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

quiet=()
if [ "$missing_only" = 1 ]; then
  declare -A installed=()
  while read -r status package; do
    if [ "$status" = installed ]; then installed[$package]=1; fi
  done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
  missing=()
  for package in "${packages[@]}"; do
    [ -n "${installed[$package]:-}" ] || missing+=("$package")
  done
  [ "${#missing[@]}" -gt 0 ] || exit 0
  echo "Installing the missing packages: ${missing[*]}"
  packages=("${missing[@]}")
  # apt's and dpkg's progress goes; their warnings and errors (standard error) stay.
  exec >/dev/null
  quiet=(-qq)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get "${quiet[@]}" update
$SUDO apt-get "${quiet[@]}" install -y --no-install-recommends "${packages[@]}"
