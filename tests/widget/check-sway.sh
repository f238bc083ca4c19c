#!/usr/bin/env bash
# Starts a headless sway (a real Wayland compositor, with XWayland) and Brelt and Omblet inside it,
# as a person's session would, and checks through sway's own IPC (swaymsg -t get_tree) and the
# X server sway runs (XWayland) where the status strip, the popover and Omblet are, that neither
# the strip nor Omblet takes the focus from the window that has it, and what lies above what. Also that Omblet keeps its remembered place where the
# compositor places windows itself (through XWayland) and where Qt cannot read places (natively).
# sway refuses to run as root: as root, the compositor and the programs run as nobody, with a
# private runtime folder. $1 is the folder of the built programs.
set -euo pipefail
fail() { echo "sway-windows: $*" >&2; exit 1; }
for tool in sway swaymsg Xwayland jq xwininfo xprop xdotool setpriv; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install sway, xwayland, jq, x11-utils, xdotool and qt6-wayland (scripts/setup.sh does)"
done
[[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit)" ]] ||
  fail "Qt's Wayland platform is missing: install qt6-wayland"

tmp=$(mktemp -d)
compositor=''
cleanup() {
  [[ -n "$compositor" ]] && kill "$compositor" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/session-user.sh"
source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
enter_session_folder "$tmp"
# The programs run from a copy, readable by the unprivileged user wherever the build is.
mkdir "$tmp/bin"
cp "$1/Brelt" "$1/Omblet" "$tmp/bin/"
programs=$tmp/bin
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/native/data/Omblet" "$tmp/data/Omblet" "$tmp/log"
# The remembered places of the two widgets: neither may be overwritten with one the platform made up.
printf '{"family": "small", "x": 300, "y": 400}\n' >"$tmp/data/Omblet/settings.json"
printf '{"family": "small", "x": 310, "y": 410}\n' >"$tmp/native/data/Omblet/settings.json"
cat >"$tmp/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1600x900 position 0,0
xwayland force
EOF
hand_folder_to_session_user "$tmp"

# What the programs inherit from the compositor: a private home, no session bus (so no tray:
# the strip stands in for it) and no chosen Qt platform (the programs choose).
env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
  XDG_CACHE_HOME="$tmp/home/cache" XDG_RUNTIME_DIR="$tmp/run" TZ=UTC LANG=C.UTF-8 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" ASAN_OPTIONS=detect_leaks=0 \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$tmp/sway.conf" >"$tmp/sway.log" 2>&1 &
compositor=$!

socket=''
for _ in $(seq 100); do
  socket=$(find "$tmp/run" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
  [[ -n "$socket" ]] && break
  kill -0 "$compositor" 2>/dev/null || fail "sway ended: $(cat "$tmp/sway.log")"
  sleep 0.1
done
[[ -n "$socket" ]] || fail "sway did not open its IPC socket: $(cat "$tmp/sway.log")"
sway() { env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$tmp/run" SWAYSOCK="$socket" "${as_user[@]}" swaymsg "$@"; }
tree() { sway -t get_tree; }
run() { sway exec "$1 >$tmp/log/$2.log 2>&1" >/dev/null; }

# The X server of the session, as the programs see it.
sway exec 'echo "$DISPLAY" >'"$tmp/log/display" >/dev/null
for _ in $(seq 50); do [[ -s "$tmp/log/display" ]] && break; sleep 0.1; done
display=$(cat "$tmp/log/display")
[[ -n "$display" ]] || fail "sway names no X server"
x() { env -i PATH=/usr/bin:/bin DISPLAY="$display" "${as_user[@]}" "$@"; }
# Brelt's X windows as id, x, y, width, height (on the screen).
x_windows() {
  x xwininfo -root -tree 2>/dev/null |
    awk '/\("Brelt" "Brelt"\)/ && $1 ~ /^0x/ {
      n = split($0, f, " "); geometry = f[n - 1]; absolute = f[n]
      split(geometry, g, /[x+-]/); split(absolute, a, /[+]/)
      print $1, a[2], a[3], g[1], g[2] }'
}
# Shown, and not managed by the window manager.
override_redirect() {
  local info
  info=$(x xwininfo -id "$1" -all 2>/dev/null)
  grep -q 'Override Redirect State: yes' <<<"$info" && grep -q 'Map State: IsViewable' <<<"$info"
}
# Containers of sway's tree: kind (tiled or floating), shell, class or app id, title, x, y, width,
# height, focused.
containers() {
  tree | jq -r '
    def walk_nodes(kind): (.nodes[]? | (. + {kind: kind}), walk_nodes(kind)),
                          (.floating_nodes[]? | (. + {kind: "floating"}), walk_nodes("floating"));
    [walk_nodes("tiled") | select(.pid != null) |
     [(.kind // "tiled"), .shell, (.app_id // .window_properties.class // ""), .name,
      .rect.x, .rect.y, .rect.width, .rect.height, .focused, .sticky] | map(tostring) | join("\t")] | .[]'
}

run "$programs/Brelt" brelt
strip='' detail=''
for _ in $(seq 300); do
  kill -0 "$compositor" 2>/dev/null || fail "sway ended: $(cat "$tmp/sway.log")"
  detail=$(containers | awk -F'\t' '$4 == "Brelt"' | head -1)
  while read -r id sx sy sw sh; do
    [[ -n "$id" && "$sh" -lt 60 ]] && override_redirect "$id" && strip="$id $sx $sy $sw $sh"
  done < <(x_windows)
  [[ -n "$strip" && -n "$detail" ]] && break
  sleep 0.1
done
[[ -n "$detail" ]] || fail "no detail window in sway's tree: $(containers) $(cat "$tmp/log/brelt.log")"
[[ -n "$strip" ]] || fail "no unmanaged status strip on the X server: $(x_windows) $(cat "$tmp/log/brelt.log")"
IFS=$'\t' read -r kind shell _ _ _ _ _ _ _ _ <<<"$detail"
[[ "$shell" == xwayland ]] || fail "Brelt did not choose XWayland on a Wayland desktop: $detail"
read -r strip_id sx sy sw sh <<<"$strip"
# Top right, 8 pixels from the edges; an unmanaged X window is no container of sway's: sway draws
# it above every window it manages.
((sx + sw == 1600 - 8 && sy == 8)) || fail "the strip is not at the top right: $strip"
containers | awk -F'\t' -v h="$sh" '$4 == "Brelt" && $8 <= h + 30 { bad = 1 } END { exit bad }' ||
  fail "the strip is a managed window: $(containers)"
# It has no focus: sway's focus stays on the detail window, and the X server's active window is
# not the strip. The detail window is told by its kind, shell and title: its place and focus may
# have changed since it was first seen (sway focuses a new window a moment after mapping it).
focused=$(containers | awk -F'\t' '$9 == "true"')
[[ -z "$focused" || "$(cut -f1,2,4 <<<"$focused")" == "$(cut -f1,2,4 <<<"$detail")" ]] ||
  fail "focus is not on the detail window: $focused (the detail window: $detail)"
active=$(x xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
[[ $((active)) -ne $((strip_id)) ]] || fail "the strip has the focus"

# Omblet through XWayland (the programs' choice), started as a login item starts it while the
# person works in another window: it takes no focus. sway sets the focus as it maps a window, so
# once Omblet is in its tree the focus is where it stays.
focused_before=''
for _ in $(seq 300); do
  focused_before=$(containers | awk -F'\t' '$9 == "true"' | cut -f1,2,4)
  [[ "$focused_before" == "$(cut -f1,2,4 <<<"$detail")" ]] && break
  sleep 0.1
done
[[ "$focused_before" == "$(cut -f1,2,4 <<<"$detail")" ]] ||
  fail "the detail window never had the focus: $(containers)"
run "$programs/Omblet" omblet
widget=''
for _ in $(seq 300); do
  widget=$(containers | awk -F'\t' '$3 == "Omblet" && $7 == 170 && $8 == 170')
  [[ -n "$widget" ]] && break
  sleep 0.1
done
[[ -n "$widget" ]] || fail "Omblet did not come up: $(containers) $(cat "$tmp/log/omblet.log")"
focused=$(containers | awk -F'\t' '$9 == "true"' | cut -f1,2,4)
[[ "$focused" == "$focused_before" ]] ||
  fail "Omblet took the focus: focused now \"$focused\", before \"$focused_before\" ($(containers))"
omblet_id=$(x xwininfo -root -tree 2>/dev/null | awk '/\("Omblet" "Omblet"\)/ && /170x170/ {print $1; exit}')
active=$(x xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
[[ -z "$omblet_id" || $((active)) -ne $((omblet_id)) ]] || fail "Omblet is the X server's active window"

# And natively on Wayland (the person's choice; there the compositor alone decides the focus).
run "env QT_QPA_PLATFORM=wayland XDG_DATA_HOME=$tmp/native/data $programs/Omblet" omblet-native
widgets=''
for _ in $(seq 300); do
  widgets=$(containers | awk -F'\t' '$7 == 170 && $8 == 170')
  [[ $(grep -c . <<<"$widgets") -ge 2 ]] && break
  sleep 0.1
done
[[ $(grep -c . <<<"$widgets") -ge 2 ]] ||
  fail "Omblet did not come up twice: $(containers) $(cat "$tmp/log/omblet.log" "$tmp/log/omblet-native.log")"
grep -q $'^floating\txwayland\t' <<<"$widgets" || fail "Omblet is not a floating XWayland window: $widgets"
grep -q $'^floating\txdg_shell\t' <<<"$widgets" || fail "the native Omblet is not a floating window: $widgets"
# Sway draws floating windows above tiled ones (the detail window) and unmanaged X windows (the
# strip) above both: Omblet cannot go below the detail window here.
[[ "$kind" == tiled ]] || fail "the detail window is not tiled: $detail"

# A click on the strip opens the popover under it. A headless sway has no pointer to give its
# clients, so the click comes from the X server's test extension, as the pointer's would.
x xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2)) click 1
popover=''
for _ in $(seq 100); do
  while read -r id px py pw ph; do
    [[ -n "$id" && "$ph" -gt 100 && "$id" != "$strip_id" ]] && override_redirect "$id" && popover="$id $px $py $pw $ph"
  done < <(x_windows)
  [[ -n "$popover" ]] && break
  sleep 0.1
done
[[ -n "$popover" ]] || fail "no popover after a click on the strip: $(x_windows) $(cat "$tmp/log/brelt.log")"
read -r _ px py pw _ <<<"$popover"
((py == sy + sh + 4 && px + pw <= 1600 && px <= sx + sw && px + pw >= sx)) ||
  fail "the popover is not under the strip: popover $popover, strip $strip"

# Omblet's move saves wait half a second after the window came up: neither may have replaced the
# remembered place with the one sway chose or the 0,0 that Qt reads on Wayland.
sleep 1.5
for settings in "$tmp/data/Omblet/settings.json:300:400" "$tmp/native/data/Omblet/settings.json:310:410"; do
  IFS=: read -r file want_x want_y <<<"$settings"
  [[ $(jq -r '"\(.x) \(.y)"' "$file") == "$want_x $want_y" ]] ||
    fail "Omblet overwrote its remembered place $want_x,$want_y: $(cat "$file")"
done
echo "sway-windows: ok (strip $sx,$sy ${sw}x$sh unmanaged, popover $px,$py, widgets: $(cut -f2,5,6 <<<"$widgets" | tr '\t\n' ', '))"
