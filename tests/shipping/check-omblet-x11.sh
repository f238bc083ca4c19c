#!/usr/bin/env bash
# Starts a private X server (Xvfb) and Omblet on it, and checks the window asks the window manager
# for a desktop widget's place: every workspace (_NET_WM_DESKTOP 0xFFFFFFFF, sticky), below other
# windows, out of the task bar and the pager. $1 is the folder of the built programs.
set -euo pipefail
programs=$1
tmp=$(mktemp -d)
server='' widget=''
cleanup() {
  [[ -n "$widget" ]] && kill "$widget" 2>/dev/null || true
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "omblet-x11: $*" >&2; exit 1; }

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
server=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$tmp/run"
ASAN_OPTIONS=detect_leaks=0 "$programs/Omblet" --family small >"$tmp/omblet.log" 2>&1 &
widget=$!

window=''
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/\("Omblet" "Omblet"\)/ && /170x170/ {print $1; exit}')
  [[ -n "$window" ]] && break
  kill -0 "$widget" 2>/dev/null || fail "Omblet ended: $(cat "$tmp/omblet.log")"
  sleep 0.1
done
[[ -n "$window" ]] || fail "no Omblet window"
properties=$(xprop -id "$window" _NET_WM_DESKTOP _NET_WM_STATE)
grep -qx '_NET_WM_DESKTOP(CARDINAL) = 4294967295' <<<"$properties" || fail "not on every workspace: $properties"
for state in STICKY SKIP_TASKBAR SKIP_PAGER BELOW; do
  grep -q "_NET_WM_STATE_$state\b" <<<"$properties" || fail "no _NET_WM_STATE_$state: $properties"
done
echo "omblet-x11: ok"
