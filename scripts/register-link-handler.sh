#!/usr/bin/env bash
# Makes a built copy of the program the current user's handler of "quillmarch:" links, so
# that the browser's login link reaches it (or, through it, the running instance).
#
#   scripts/register-link-handler.sh [EXECUTABLE]     (default: build/quillmarch-tide)
#
# Writes a user-level desktop entry (no menu item) and makes it the default for the scheme.
# An installed copy does not need this: `cmake --install` puts its own entry in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

executable=$(realpath -e "${1:-$root/build/quillmarch-tide}")
if [ ! -x "$executable" ]; then
  echo "not an executable program: $executable" >&2
  exit 1
fi
# Desktop entries cannot carry a line break, and GLib finds no program whose path holds a
# "%" (it checks the path before expanding "%%"), so such a path would register nothing.
case "$executable" in
  *$'\n'* | *%*) echo "the program's path must not contain a line break or \"%\": $executable" >&2; exit 1 ;;
esac

entry_id=com.quillmarch.tide-build.desktop
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"

# The path is one quoted argument of the entry's Exec line: inside the quotes \ " ` $ take a
# backslash, and the entry format doubles every backslash once more.
exec_path=$(printf '%s' "$executable" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')

template=$(<"$root/packaging/com.quillmarch.tide.desktop.in")
entry="${template//@TIDE_INSTALLED_EXECUTABLE@/"$exec_path"}"

mkdir -p "$applications"
printf '%s\nNoDisplay=true\n' "$entry" >"$applications/$entry_id.tmp"
mv "$applications/$entry_id.tmp" "$applications/$entry_id"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
gio mime x-scheme-handler/quillmarch "$entry_id" >/dev/null
echo "quillmarch: links now open $executable"
