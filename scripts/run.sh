#!/usr/bin/env bash
# Builds Brelt (installing the missing Debian packages first), registers the built program for
# brelt:// and orvumwidget:// links in the person's desktop (the same desktop entry template as an
# install, with the icon), and runs it.
# Usage: scripts/run.sh [arguments for Brelt...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
# Only the three programs, and only the packages they need: the tests, the benchmarks and their
# tools come with scripts/test.sh (or scripts/setup.sh on its own).
BRELT_PACKAGES=run BRELT_BUILD_TARGETS="Brelt Omblet Tessgate" "$root/scripts/setup.sh" "$build" -DBRELT_TESTS=OFF

# The links that the widget and notifications open come back to this build. An entry of another
# installation is left alone; one of this build has its Exec line (or the quoted one written by
# earlier builds).
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$applications/brelt.desktop"
exec_line=$(grep -m1 '^Exec=' "$build/bin/brelt.desktop")
if [[ ! -e "$entry" ]] || grep -qxF -e "$exec_line" -e "Exec=$build/bin/Brelt %u" -e "Exec=\"$build/bin/Brelt\" %u" "$entry"; then
  mkdir -p "$applications"
  cp "$build/bin/brelt.desktop" "$entry"
  # The entry names its icon by the theme name "brelt".
  icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
  mkdir -p "$icons"
  cp "$root/desktop/brelt.svg" "$icons/brelt.svg"
  if command -v xdg-mime >/dev/null; then
    xdg-mime default brelt.desktop x-scheme-handler/brelt x-scheme-handler/orvumwidget || true
  fi
  if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$applications" >/dev/null 2>&1 || true
  fi
fi

exec "$build/bin/Brelt" "$@"
