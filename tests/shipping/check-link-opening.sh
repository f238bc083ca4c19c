#!/usr/bin/env bash
# Links reach the running Brelt through the desktop's own link opener on a plain window manager:
# with XDG_CURRENT_DESKTOP unset, xdg-open runs in its generic mode, which finds Brelt's desktop
# entry (registered as scripts/run.sh does) and runs its Exec line; that second Brelt hands the
# link to the running one and ends. Tried with a page link and with the link of one of Omblet's
# tiles. The running Brelt has no runtime folder, the later ones have one. What the running Brelt
# did is read from its "brelt.app" log lines.
# $1 is the folder of the built programs (and of the build tree's brelt.desktop).
set -euo pipefail
programs=$1
tmp=$(mktemp -d)
server='' brelt=''
cleanup() {
  [[ -n "$brelt" ]] && kill "$brelt" 2>/dev/null || true
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "link-opening: $*" >&2
  [[ -s "$tmp/brelt.log" ]] && { echo "--- Brelt:" >&2; tail -n 40 "$tmp/brelt.log" >&2; }
  exit 1
}
for program in Xvfb xdg-open xdg-mime; do
  command -v "$program" >/dev/null || fail "$program is missing: install xvfb and xdg-utils (scripts/setup.sh does)"
done

mkdir -p "$tmp/home" "$tmp/config" "$tmp/data/applications" "$tmp/cache"
mkdir -m 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run" TZ=UTC LANG=C.UTF-8
# A plain window manager: no desktop named, no desktop session to ask.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP BROWSER
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus"
# Both Brelts draw offscreen; the generic mode still wants a display to open links on.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="brelt.app.debug=true" ASAN_OPTIONS=detect_leaks=0

source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
server=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$display"

cp "$programs/brelt.desktop" "$tmp/data/applications/brelt.desktop"
xdg-mime default brelt.desktop x-scheme-handler/brelt x-scheme-handler/orvumwidget
[[ $(xdg-mime query default x-scheme-handler/brelt) == brelt.desktop ]] || fail "brelt.desktop is not the handler"

# The running Brelt starts without a runtime folder, the later ones (run by xdg-open) with one:
# the lock and the hand-over do not depend on it.
env -u XDG_RUNTIME_DIR "$programs/Brelt" >"$tmp/brelt.log" 2>&1 &
brelt=$!
lock="$tmp/data/Brelt/instance/app.lock"
for _ in $(seq 200); do
  [[ -s "$lock" ]] && break
  kill -0 "$brelt" 2>/dev/null || fail "Brelt ended at start"
  sleep 0.1
done
[[ -s "$lock" ]] || fail "Brelt does not listen for later launches"
socket=$(cat "$lock")
[[ -S "$socket" && "$socket" == "$tmp/data/Brelt/instance/"* ]] || fail "the lock names no socket of the private folder: $socket"

# `link` goes through xdg-open; the running Brelt must log it and then `expect`.
open_link() {
  local link=$1 expect=$2 lines
  lines=$(wc -l <"$tmp/brelt.log")
  local status=0
  timeout 60 xdg-open "$link" >"$tmp/xdg-open.log" 2>&1 || status=$?
  ((status == 0)) || fail "xdg-open $link ended with $status: $(cat "$tmp/xdg-open.log")"
  for _ in $(seq 100); do
    if tail -n +"$((lines + 1))" "$tmp/brelt.log" | grep -qxF "brelt.app: link $link" &&
      tail -n +"$((lines + 1))" "$tmp/brelt.log" | grep -qx "brelt.app: $expect"; then
      return 0
    fi
    sleep 0.1
  done
  fail "$link did not reach the running Brelt (no 'link $link' and '$expect')"
}
open_link "brelt://settings" "window opens on settings"
# The link of a Claude tile on Omblet (its five-hour row).
open_link "brelt://service/anthropic?scope=code" "window opens on anthropic"
open_link "orvumwidget://dashboard" "window opens on dashboard"

# xdg-open waits for the program it runs: each later launch handed its link over and ended, and
# the running one is still there.
kill -0 "$brelt" 2>/dev/null || fail "the running Brelt ended"
echo "link-opening: ok"
