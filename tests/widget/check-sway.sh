#!/usr/bin/env bash
# Starts a headless sway (a real Wayland compositor, with XWayland) and Omblet inside it, as a
# person's session would, and checks through sway's own IPC (swaymsg -t get_tree) that Omblet
# chose XWayland, where it lies, and that it keeps its remembered place where the compositor places
# windows itself (through XWayland) and where Qt cannot read places (natively on Wayland).
# sway refuses to run as root: as root, the compositor and the programs run as nobody, with a
# private runtime folder. $1 is the folder of the built programs.
set -euo pipefail
fail() { echo "sway-windows: $*" >&2; exit 1; }
for tool in sway swaymsg Xwayland jq setpriv; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install sway, xwayland, jq and qt6-wayland (scripts/setup.sh does)"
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

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chmod 755 "$tmp"
fi
mkdir -m 700 "$tmp/run"
# The programs run from a copy, readable by the unprivileged user wherever the build is.
mkdir "$tmp/bin"
cp "$1/Omblet" "$tmp/bin/"
programs=$tmp/bin
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/native/data/Omblet" "$tmp/data/Omblet" "$tmp/log"
# The remembered places of the two widgets: neither may be overwritten with one the platform made up.
printf '{"family": "small", "x": 300, "y": 400}\n' >"$tmp/data/Omblet/settings.json"
printf '{"family": "small", "x": 310, "y": 410}\n' >"$tmp/native/data/Omblet/settings.json"
cat >"$tmp/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1600x900 position 0,0
xwayland force
EOF
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$tmp"/*

# What the programs inherit from the compositor: a private home, no session bus and no chosen Qt
# platform (the programs choose).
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

# The session has an X server (XWayland), so Omblet must choose it.
sway exec 'echo "$DISPLAY" >'"$tmp/log/display" >/dev/null
for _ in $(seq 50); do [[ -s "$tmp/log/display" ]] && break; sleep 0.1; done
display=$(cat "$tmp/log/display")
[[ -n "$display" ]] || fail "sway names no X server"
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

# Omblet through XWayland (the programs' choice) and natively on Wayland (the person's choice).
run "$programs/Omblet" omblet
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
# Omblet's move saves wait half a second after the window came up: neither may have replaced the
# remembered place with the one sway chose or the 0,0 that Qt reads on Wayland.
sleep 1.5
for settings in "$tmp/data/Omblet/settings.json:300:400" "$tmp/native/data/Omblet/settings.json:310:410"; do
  IFS=: read -r file want_x want_y <<<"$settings"
  [[ $(jq -r '"\(.x) \(.y)"' "$file") == "$want_x $want_y" ]] ||
    fail "Omblet overwrote its remembered place $want_x,$want_y: $(cat "$file")"
done
echo "sway-windows: ok (widgets: $(cut -f2,5,6 <<<"$widgets" | tr '\t\n' ', '))"
