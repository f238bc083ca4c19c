#!/usr/bin/env bash
# Brelt in waybar's tray under a real Wayland compositor: a headless sway runs waybar with its tray
# module, on a private session bus of the test's own; waybar's tray is the bus's status-notifier
# watcher and host. Brelt starts in the session, registers its item with waybar's watcher, and
# waybar's host reads it. A headless sway gives its clients no pointer, so the tray's menu cannot be
# clicked open: the test then calls the item's menu as waybar's menu does when a person chooses an
# entry (AboutToShowGroup, GetLayout, EventGroup with a "clicked" event) and checks, from Brelt's
# "brelt.app" log lines, that each chosen entry did its work.
# sway refuses to run as root: as root, the bus, the compositor and the programs run as nobody.
# $1 is the folder of the built programs; $2, when given, a folder that keeps a photograph of the
# screen (taken with grim).
set -euo pipefail
fail() {
  echo "waybar-tray: $*" >&2
  for log in brelt waybar sway; do
    [[ -s "$tmp/log/$log.log" ]] && { echo "--- $log:" >&2; tail -n 30 "$tmp/log/$log.log" >&2; }
  done
  exit 1
}
tmp=$(mktemp -d)
for tool in sway waybar dbus-daemon dbus-monitor gdbus setpriv; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install sway, waybar, dbus-daemon, dbus-bin and libglib2.0-bin (scripts/setup.sh does)"
done

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/session-user.sh"
source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
enter_session_folder "$tmp"
mkdir -m 700 "$tmp/bus"
mkdir -p "$tmp/bin" "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/log"
cp "$1/Brelt" "$tmp/bin/"

# The bus, as the session's user: it activates nothing.
cat >"$tmp/bus/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$tmp/bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
cat >"$tmp/waybar.json" <<'EOF'
{"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 22, "spacing": 6}}
EOF
printf '* { font-family: sans-serif; font-size: 12px; }\nwindow#waybar { background: #30343c; }\n' >"$tmp/waybar.css"
cat >"$tmp/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x720 position 0,0
exec waybar -c $tmp/waybar.json -s $tmp/waybar.css >$tmp/log/waybar.log 2>&1
EOF
hand_folder_to_session_user "$tmp"

bus_address="unix:path=$tmp/bus/socket"
session=(env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" TZ=UTC LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS="$bus_address")
"${session[@]}" "${as_user[@]}" dbus-daemon --config-file="$tmp/bus/bus.conf" --nofork --nopidfile \
  >"$tmp/log/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S "$tmp/bus/socket" ]] && break; sleep 0.05; done
[[ -S "$tmp/bus/socket" ]] || fail "dbus-daemon did not start: $(cat "$tmp/log/bus.log")"
call() { "${session[@]}" "${as_user[@]}" gdbus call --session "$@"; }
bus() { call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "org.freedesktop.DBus.$1" "${@:2}"; }

"${session[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman ASAN_OPTIONS=detect_leaks=0 \
  "${as_user[@]}" sway -c "$tmp/sway.conf" >"$tmp/log/sway.log" 2>&1 &
compositor=$!
pids+=("$compositor")

# waybar's tray takes the watcher's name and registers its host.
watcher=''
for _ in $(seq 200); do
  kill -0 "$compositor" 2>/dev/null || fail "sway ended"
  watcher=$(bus GetNameOwner org.kde.StatusNotifierWatcher 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p" || true)
  [[ -n "$watcher" ]] && break
  sleep 0.1
done
[[ -n "$watcher" ]] || fail "no status-notifier watcher on the bus: waybar's tray did not start"
watcher_pid=$(bus GetConnectionUnixProcessID "$watcher" | sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
[[ $(cat "/proc/$watcher_pid/comm") == waybar ]] || fail "the watcher is not waybar's: $(cat "/proc/$watcher_pid/comm")"
watcher_property() {
  call --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null || true
}
for _ in $(seq 100); do
  [[ $(watcher_property IsStatusNotifierHostRegistered) == *true* ]] && break
  sleep 0.1
done
[[ $(watcher_property IsStatusNotifierHostRegistered) == *true* ]] || fail "waybar registered no tray host"

# Every call made to Brelt on the bus, to see that waybar's host reads the item.
"${session[@]}" "${as_user[@]}" dbus-monitor --session "type='method_call'" >"$tmp/log/monitor.log" 2>&1 &
pids+=($!)
sleep 0.3

# Brelt in the session; its windows are drawn offscreen (the tray is on the bus).
swaysocket=$(find "$tmp/run" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
"${session[@]}" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="brelt.app.debug=true" ASAN_OPTIONS=detect_leaks=0 \
  SWAYSOCK="$swaysocket" WAYLAND_DISPLAY=wayland-1 "${as_user[@]}" "$tmp/bin/Brelt" >"$tmp/log/brelt.log" 2>&1 &
brelt=$!
pids+=("$brelt")
item=''
for _ in $(seq 300); do
  kill -0 "$brelt" 2>/dev/null || fail "Brelt ended at start"
  item=$(watcher_property RegisteredStatusNotifierItems | grep -o "[^' ]*StatusNotifierItem-$brelt-[^']*" | head -1 || true)
  [[ -n "$item" ]] && break
  sleep 0.1
done
[[ -n "$item" ]] || fail "Brelt's item is not registered with waybar's watcher: $(watcher_property RegisteredStatusNotifierItems)"
service=${item%%/*} path=/${item#*/}
[[ "$path" != "/$item" ]] || path=/StatusNotifierItem

# waybar's host (the watcher's connection) reads the item's properties.
read_by_waybar() { grep -A1 "sender=$watcher " "$tmp/log/monitor.log" | grep -q "path=$path; interface=org.freedesktop.DBus.Properties"; }
for _ in $(seq 100); do read_by_waybar && break; sleep 0.1; done
read_by_waybar || fail "waybar's host did not read Brelt's item: $(grep -c . "$tmp/log/monitor.log") calls seen"

# The item's menu, read and chosen as waybar's menu does.
menu=$(call --dest "$service" --object-path "$path" --method org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem Menu | sed -n "s/^(<objectpath '\(.*\)'>,)$/\1/p")
[[ -n "$menu" ]] || fail "Brelt's item names no menu"
dbusmenu() { call --dest "$service" --object-path "$menu" --method "com.canonical.dbusmenu.$1" "${@:2}"; }
call_ok() { "$@" >/dev/null || fail "$* failed"; }
call_ok dbusmenu AboutToShowGroup "[0]"
layout=$(dbusmenu GetLayout -- 0 -1 "[]")
entry_id() { grep -o "<([0-9]*, {[^}]*'label': <'$1'>" <<<"$layout" | sed -n 's/^<(\([0-9]*\),.*/\1/p' | head -1; }
# Chooses the entry `label` (with the entries `unknown` the menu does not hold, which Brelt must
# name back, as the protocol asks) and waits for the line `expect` in Brelt's log.
choose() {
  local label=$1 expect=$2 unknown=${3:-} id lines events want
  id=$(entry_id "$label")
  [[ -n "$id" ]] || fail "no '$label' in the menu: $layout"
  lines=$(wc -l <"$tmp/log/brelt.log")
  events="($id, 'clicked', <int32 0>, uint32 0)" want="(@ai [],)"
  [[ -n "$unknown" ]] && events="($unknown, 'clicked', <int32 0>, uint32 0), $events" want="([$unknown],)"
  errors=$(dbusmenu EventGroup "[$events]") || fail "$label: EventGroup failed"
  [[ "$errors" == "$want" ]] || fail "$label: Brelt answered $errors, not $want"
  for _ in $(seq 100); do
    tail -n +"$((lines + 1))" "$tmp/log/brelt.log" | grep -q "$expect" && return 0
    sleep 0.1
  done
  fail "$label: no '$expect' from Brelt"
}
choose Settings "window opens on settings"
choose Dashboard "window opens on dashboard"
choose "Refresh All" "refreshing " 9999
# Only entries the menu does not hold: an error, and nothing done.
if dbusmenu EventGroup "[(9999, 'clicked', <int32 0>, uint32 0)]" >/dev/null 2>&1; then
  fail "an event for no entry of the menu was taken"
fi
kill -0 "$brelt" 2>/dev/null || fail "Brelt ended"
# The bar with the item, photographed through the compositor, kept when a folder is given.
if [[ -n "${2:-}" ]]; then
  "${session[@]}" WAYLAND_DISPLAY=wayland-1 "${as_user[@]}" grim "$tmp/log/screen.png" || fail "grim could not photograph the screen"
  cp "$tmp/log/screen.png" "$2/waybar-tray.png"
fi
echo "waybar-tray: ok (item $item registered with waybar $watcher_pid, menu $menu)"
