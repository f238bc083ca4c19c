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

source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
exec {displayfd}<> <(:)
# -noreset: without it the server resets whenever its last client leaves (our own xwininfo
# polls), and a program connecting during the reset is refused.
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
server=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$tmp/run"
ASAN_OPTIONS=detect_leaks=0 "$programs/Omblet" --family small >"$tmp/omblet.log" 2>&1 &
widget=$!

# The window is mapped before its hints are all set, so poll for the whole answer.
has_widget_hints() {
  grep -qx '_NET_WM_DESKTOP(CARDINAL) = 4294967295' <<<"$1" || return 1
  local state
  for state in STICKY SKIP_TASKBAR SKIP_PAGER BELOW; do
    grep -q "_NET_WM_STATE_$state\b" <<<"$1" || return 1
  done
}
window='' properties=''
for _ in $(seq 300); do
  kill -0 "$widget" 2>/dev/null || fail "Omblet ended: $(cat "$tmp/omblet.log")"
  [[ -n "$window" ]] ||
    window=$(xwininfo -root -tree 2>/dev/null | awk '/\("Omblet" "Omblet"\)/ && /170x170/ {print $1; exit}')
  if [[ -n "$window" ]]; then
    properties=$(xprop -id "$window" _NET_WM_DESKTOP _NET_WM_STATE 2>&1 || true)
    has_widget_hints "$properties" && break
  fi
  sleep 0.1
done
[[ -n "$window" ]] || fail "no Omblet window"
has_widget_hints "$properties" ||
  fail "not a desktop widget (every workspace, sticky, below, out of task bar and pager): $properties"
echo "omblet-x11: ok"
