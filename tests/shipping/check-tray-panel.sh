#!/usr/bin/env bash
# Brelt in a real tray: xfce4-panel (its status-notifier tray, which reads the item's menu through
# libdbusmenu) on a private X server (Xvfb) and a private session bus of its own, whose only
# activatable service is the panel's settings store (xfconfd). Brelt starts, the test waits for its
# icon in the panel, opens the icon's context menu with a right click and chooses each entry with
# the keyboard, as a person would, and checks what each did: Settings and Dashboard open the window
# on their pages, Refresh All starts a refresh, Quit ends Brelt with no child process left: Quit is
# chosen while a stand-in `codex app-server` (which answers `initialize` and nothing more, keeps a
# process of its own and outlives the end of its input) is running.
# What Brelt did is read from its "brelt.app" log lines. $1 is the folder of the built programs.
set -euo pipefail
programs=$1
tmp=$(mktemp -d)
server='' bus='' panel='' brelt=''
cleanup() {
  local pid
  for pid in "$brelt" "$panel" "$bus" "$server"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "tray-panel: $*" >&2
  for log in brelt panel; do
    [[ -s "$tmp/$log.log" ]] && { echo "--- $log:" >&2; tail -n 40 "$tmp/$log.log" >&2; }
  done
  exit 1
}
for program in Xvfb dbus-daemon xfce4-panel xdotool gdbus xwininfo; do
  command -v "$program" >/dev/null ||
    fail "$program is missing: install xvfb, dbus-daemon, xfce4-panel, xdotool, libglib2.0-bin and x11-utils (scripts/setup.sh does)"
done
xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -n1 || true)
[[ -x "$xfconfd" ]] || fail "xfconfd is missing: install xfconf (xfce4-panel depends on it)"

# Everything the programs read or write lives here.
mkdir -p "$tmp/home" "$tmp/config/xfce4/xfconf/xfce-perchannel-xml" "$tmp/data" "$tmp/cache" "$tmp/no-config-dirs"
mkdir -m 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_DIRS="$tmp/no-config-dirs" TZ=UTC LANG=C.UTF-8
unset XDG_CURRENT_DESKTOP SESSION_MANAGER

source "$(dirname "$0")/../support/x-socket-folder.sh"
make_x_socket_folder || fail "the X server has no folder for its socket"
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1366x768x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
server=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$display"

# The Codex CLI where Brelt looks for it: an app server that is slow to answer, as one waiting on
# its server is. Each start writes its own and its child's process ids.
mkdir -p "$tmp/home/.local/bin"
cat >"$tmp/home/.local/bin/codex" <<EOF
#!/bin/bash
[[ "\$1" == app-server ]] || exit 2
sleep 600 &
echo "\$\$ \$!" >>"$tmp/codex-processes"
while IFS= read -r line; do
  if [[ "\$line" == *'"method":"initialize"'* ]]; then
    id=\$(sed -n 's/.*"id":\([0-9]*\).*/\1/p' <<<"\$line")
    printf '{"id":%s,"result":{"userAgent":"stand-in"}}\n' "\$id"
  fi
done
exec sleep 600
EOF
chmod +x "$tmp/home/.local/bin/codex"

# A bus of the test's own, which can start xfconfd and nothing that is installed.
source "$(dirname "$0")/../support/session-bus.sh"
start_session_bus "$tmp/bus" org.xfce.Xfconf="$xfconfd" || fail "no private session bus"
bus=$session_bus_pid

# One panel at the top left, as wide as what it holds, holding only the tray.
cat >"$tmp/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
xfce4-panel --disable-wm-check >"$tmp/panel.log" 2>&1 &
panel=$!

bus_has() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
registered_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null || true
}
for _ in $(seq 200); do
  bus_has org.kde.StatusNotifierWatcher && break
  kill -0 "$panel" 2>/dev/null || fail "xfce4-panel ended"
  sleep 0.1
done
bus_has org.kde.StatusNotifierWatcher || fail "the panel's tray did not start its watcher"

# Brelt draws its windows offscreen, so that none covers the panel; the tray is on the bus.
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="brelt.app.debug=true" ASAN_OPTIONS=detect_leaks=0 \
  "$programs/Brelt" >"$tmp/brelt.log" 2>&1 &
brelt=$!

# The panel window and the tray button's centre: the panel fits its content, the tray alone.
panel_window() {
  xwininfo -root -tree | awk '/"xfce4-panel": \("xfce4-panel" "Xfce4-panel"\)/ && $0 !~ /10x10\+10\+10/ {print $1; exit}'
}
for _ in $(seq 300); do
  kill -0 "$brelt" 2>/dev/null || fail "Brelt ended at start"
  registered_items | grep -q "StatusNotifierItem-$brelt-" && break
  sleep 0.1
done
registered_items | grep -q "StatusNotifierItem-$brelt-" || fail "Brelt's item is not in the tray: $(registered_items)"

# The icon is shown once the panel has read it: the panel grows by the button's width.
window='' width=0
for _ in $(seq 100); do
  window=$(panel_window)
  if [[ -n "$window" ]]; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    width=$WIDTH height=$HEIGHT
    [[ $X == 0 && $Y == 0 ]] || fail "the panel is not at the top left"
    ((width >= 24)) && break
  fi
  sleep 0.1
done
((width >= 24)) || fail "no tray button in the panel (panel ${width} wide)"

# A menu window of the panel's is mapped (an override-redirect window of its tray's process).
menu_is_open() {
  local w
  for w in $(xdotool search --onlyvisible --class 'wrapper-2.0|xfce4-panel' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}

# Opens the context menu with a right click on the icon and chooses the entry `downs` steps from
# the top with the keys (which skip the separators). False when a step did not go through (the X
# tools are given a few seconds each; the machine may be busy).
choose_once() {
  local downs=$1
  timeout 10 xdotool mousemove $((width - height / 2)) $((height / 2)) sleep 0.2 click 3 || return 1
  local opened=''
  for _ in $(seq 50); do
    if menu_is_open; then opened=yes; break; fi
    sleep 0.1
  done
  [[ -n "$opened" ]] || return 1
  for _ in $(seq "$downs"); do timeout 10 xdotool key --delay 50 Down || return 1; done
  timeout 10 xdotool key Return || return 1
}

# Chooses an entry, then waits for the line `expect` in Brelt's log; tries again (closing what may
# be open) when the choice did not go through.
choose() {
  local downs=$1 expect=$2 name=$3 lines
  lines=$(wc -l <"$tmp/brelt.log")
  for attempt in 1 2 3; do
    if choose_once "$downs"; then
      for _ in $(seq 100); do
        tail -n +"$((lines + 1))" "$tmp/brelt.log" | grep -q "$expect" && return 0
        sleep 0.1
      done
    fi
    echo "tray-panel: $name: attempt $attempt did not go through" >&2
    timeout 10 xdotool key Escape || true
  done
  fail "$name: no '$expect' from Brelt"
}

# The entries: Refresh All, Dashboard, Settings, Quit.
choose 3 "window opens on settings" Settings
choose 2 "window opens on dashboard" Dashboard
choose 1 "refreshing " "Refresh All"

# Quit: chosen while an app server is running; Brelt ends, and nothing it started is left.
alive() { [[ -n "$1" ]] && ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'; }
running_app_server() {
  local server child
  [[ -s "$tmp/codex-processes" ]] || return 1
  read -r server child < <(tail -n 1 "$tmp/codex-processes")
  alive "$server" && alive "$child"
}
for _ in $(seq 100); do
  running_app_server && break
  sleep 0.1
done
running_app_server || fail "Quit: no stand-in app server running before Quit (started: $(cat "$tmp/codex-processes" 2>/dev/null))"
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
started=$(descendants "$brelt" | tr '\n' ' ')
echo "tray-panel: Brelt's processes before Quit: ${started:-none}"
for attempt in 1 2 3; do
  choose_once 4 && break
  timeout 10 xdotool key Escape || true
done
for _ in $(seq 100); do
  kill -0 "$brelt" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$brelt" 2>/dev/null; then fail "Quit: Brelt is still running"; fi
status=0
wait "$brelt" || status=$?
brelt=''
((status == 0)) || fail "Quit: Brelt ended with status $status"
# Every process Brelt had started, every app server it ever ran and the app servers' own children.
left() {
  local pid
  for pid in $started $(cat "$tmp/codex-processes"); do
    if alive "$pid"; then echo "$pid"; fi
  done
}
for _ in $(seq 30); do
  [[ -z "$(left)" ]] && break
  sleep 0.1
done
for pid in $(left); do
  fail "Quit: a child is left: $(ps -o pid=,args= -p "$pid")"
done
echo "tray-panel: ok"
