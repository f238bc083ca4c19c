#!/usr/bin/env bash
# Starts a headless weston (a real Wayland compositor, with XWayland and its own X window manager)
# and Omblet inside it, as a person's session would, then takes weston's own screenshot and looks at
# the widget's rectangle: the widget must be drawn there (not the desktop behind it, not only a
# frame's shadow), where X says the window is. weston draws nothing on its headless output without
# --use-pixman, and gives screenshots only with --debug. As root, weston and Omblet run as nobody
# with a private runtime folder. $1 is the folder of the built programs, $2 the program that looks at
# a rectangle of a screenshot (tests/widget/qt/ScreenshotRegion.cpp).
set -euo pipefail
fail() { echo "weston-widget: $*" >&2; exit 1; }
for tool in weston weston-screenshooter Xwayland xwininfo xprop setpriv; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install weston, xwayland and x11-utils (scripts/setup.sh does)"
done

tmp=$(mktemp -d)
compositor=''
widget=''
cleanup() {
  [[ -n "$widget" ]] && kill "$widget" 2>/dev/null || true
  [[ -n "$compositor" ]] && kill "$compositor" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/session-user.sh"
source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
enter_session_folder "$tmp"
mkdir -p "$tmp/bin" "$tmp/home" "$tmp/config" "$tmp/data/Omblet" "$tmp/shots"
cp "$1/Omblet" "$tmp/bin/"
# The medium widget on a 480x240 screen of one flat colour. weston honours the remembered place
# mostly but not always: the test looks where X says the window is.
printf '{"family": "medium", "x": 40, "y": 40}\n' >"$tmp/data/Omblet/settings.json"
printf '[core]\nxwayland=true\n[shell]\nbackground-color=0xff404040\npanel-position=none\n' >"$tmp/weston.ini"
hand_folder_to_session_user "$tmp"

session=(env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
  XDG_CACHE_HOME="$tmp/home/cache" XDG_RUNTIME_DIR="$tmp/run" TZ=UTC LANG=C.UTF-8
  DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" ASAN_OPTIONS=detect_leaks=0)
"${session[@]}" "${as_user[@]}" weston --backend=headless-backend.so --use-pixman --debug --width=480 --height=240 \
  --config="$tmp/weston.ini" --socket=wayland-1 >"$tmp/weston.log" 2>&1 &
compositor=$!

display=''
for _ in $(seq 100); do
  display=$(grep -o 'xserver listening on display :[0-9]*' "$tmp/weston.log" | awk '{print $NF}') || true
  [[ -n "$display" ]] && break
  kill -0 "$compositor" 2>/dev/null || fail "weston ended: $(cat "$tmp/weston.log")"
  sleep 0.1
done
[[ -n "$display" ]] || fail "weston started no X server: $(cat "$tmp/weston.log")"
x() { env -i PATH=/usr/bin:/bin DISPLAY="$display" "${as_user[@]}" "$@"; }
# weston starts XWayland on the first connection; its window manager comes up a moment later.
x xprop -root >/dev/null 2>&1 || true
for _ in $(seq 100); do grep -q 'created wm' "$tmp/weston.log" && break; sleep 0.1; done
grep -q 'created wm' "$tmp/weston.log" || fail "weston's X window manager did not start: $(cat "$tmp/weston.log")"

# Omblet chooses XWayland itself (an X server answers).
"${session[@]}" WAYLAND_DISPLAY=wayland-1 DISPLAY="$display" XDG_SESSION_TYPE=wayland "${as_user[@]}" \
  "$tmp/bin/Omblet" >"$tmp/omblet.log" 2>&1 &
widget=$!

# The widget's window on the screen: x, y, width, height.
place=''
for _ in $(seq 100); do
  place=$(x xwininfo -root -tree 2>/dev/null |
    awk '/\("Omblet" "Omblet"\)/ && $1 ~ /^0x/ { n = split($0, f, " "); split(f[n - 1], g, /[x+-]/); split(f[n], a, /[+]/)
      if (g[1] > 100) { print a[2], a[3], g[1], g[2]; exit } }')
  [[ -n "$place" ]] && break
  kill -0 "$widget" 2>/dev/null || fail "Omblet ended: $(cat "$tmp/omblet.log")"
  sleep 0.1
done
[[ -n "$place" ]] || fail "Omblet's window did not come up: $(cat "$tmp/omblet.log")"
read -r wx wy ww wh <<<"$place"
[[ "$ww,$wh" == "364,170" ]] || fail "Omblet's window is ${ww}x$wh, not the medium widget's 364x170"

# Omblet draws as soon as its window is shown; the screenshot is taken 3 s later, once, as a
# person would look. (Taking screenshots while the window comes up hides the fault: each one makes
# weston draw its output anew, and from the second on weston shows what it left out before.)
sleep 3
(cd "$tmp/shots" && timeout 10 "${session[@]}" WAYLAND_DISPLAY=wayland-1 "${as_user[@]}" weston-screenshooter) ||
  fail "weston-screenshooter failed: $(tail -5 "$tmp/weston.log")"
shot=$(find "$tmp/shots" -name '*.png' -print -quit)
[[ -n "$shot" ]] || fail "weston-screenshooter wrote no image"
read -r desktop colours < <("$2" "$shot" "$wx" "$wy" "$ww" "$wh" 404040)
# The widget fills its rectangle but for its rounded corners; a frame's shadow alone has few colours.
((desktop < 3 && colours > 20)) ||
  fail "where X has Omblet (${ww}x$wh at $wx,$wy) weston shows no widget: ${desktop}% desktop colour, $colours colours"
echo "weston-widget: Omblet drawn at $wx,$wy (${desktop}% desktop colour, $colours colours)"
