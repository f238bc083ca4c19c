#!/usr/bin/env bash
# Starts the real Brelt and Omblet where no platform of Qt's can open a window (a Wayland session
# whose compositor is gone and no X server; no session at all) and checks that each ends with
# status 1 after one line saying what to install, in place of Qt's plugin text and abort. $1 is
# the folder of the built programs.
set -euo pipefail
fail() { echo "no-display: $*" >&2; exit 1; }
programs=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 0700 "$tmp/run"
mkdir -p "$tmp/home"

check() {
  local program=$1 name=$2 says=$3; shift 3
  local status=0
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/data" \
    XDG_CONFIG_HOME="$tmp/home/config" ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$@" \
    timeout 30 "$programs/$program" >"$tmp/out" 2>"$tmp/err" || status=$?
  [[ $status -eq 1 ]] || fail "$program, $name: ended with status $status: $(cat "$tmp/err")"
  [[ $(grep -c . "$tmp/err") -eq 1 ]] || fail "$program, $name: not one line: $(cat "$tmp/err")"
  grep -q "^$program: cannot open a window: .*$says" "$tmp/err" ||
    fail "$program, $name: does not say \"$says\": $(cat "$tmp/err")"
  ! grep -qi 'plugin' "$tmp/err" || fail "$program, $name: Qt's plugin text: $(cat "$tmp/err")"
}

for program in Brelt Omblet; do
  check "$program" "a Wayland session without its compositor and without an X server" install \
    WAYLAND_DISPLAY=wayland-gone
  check "$program" "no session" install XDG_SESSION_TYPE=tty
  # The line speaks of the session as the person left it, not of the platform chosen for it.
  check "$program" "an X server named but not there" "the X server named by DISPLAY did not answer" DISPLAY=:7391
done
echo "no-display: ok"
