# Sourced by the shell tests: a D-Bus session bus of the test's own, the same as SessionBusDaemon
# gives the C++ tests. Its configuration is written into the test's folder, not read from the
# machine, so it activates only the services the test names and nothing the machine has installed.
#
#   source "$(dirname "$0")/../support/session-bus.sh"
#   start_session_bus "$tmp/bus" org.xfce.Xfconf="$xfconfd" || fail "..."
#   ... programs started now use the bus (DBUS_SESSION_BUS_ADDRESS is exported)
#   kill "$session_bus_pid"                     # in the test's clean-up
#
# start_session_bus FOLDER [NAME=PROGRAM ...]: makes FOLDER (the socket, bus.conf, services/ and
# bus.log go there), starts dbus-daemon in the background, exports DBUS_SESSION_BUS_ADDRESS and
# sets session_bus_pid. Each NAME=PROGRAM makes NAME activatable: the bus starts PROGRAM (an
# absolute path, no arguments) when someone asks for NAME. Fails, saying what to install, when
# dbus-daemon is missing or does not start.

start_session_bus() {
  local folder=$1 service name program address fd
  shift
  command -v dbus-daemon >/dev/null || {
    echo "dbus-daemon is missing: install the Debian package dbus-daemon (scripts/setup.sh does)" >&2
    return 1
  }
  mkdir -p "$folder/services"
  chmod 700 "$folder"
  for service in "$@"; do
    name=${service%%=*} program=${service#*=}
    [[ "$name" =~ ^[A-Za-z0-9_.-]+$ && "$program" == /* && "$program" != *[[:space:]\'\"]* ]] || {
      echo "session-bus: cannot make a service of '$service'" >&2
      return 1
    }
    printf '[D-BUS Service]\nName=%s\nExec=%s\n' "$name" "$program" >"$folder/services/$name.service"
  done
  cat >"$folder/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$folder/socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$folder/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  exec {fd}<> <(:)
  DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/socket" \
    dbus-daemon --config-file="$folder/bus.conf" --nofork --nopidfile --print-address="$fd" \
    </dev/null >"$folder/bus.log" 2>&1 &
  session_bus_pid=$!
  if ! read -r -t 20 -u "$fd" address; then
    exec {fd}<&-
    echo "dbus-daemon did not start: $(cat "$folder/bus.log")" >&2
    return 1
  fi
  exec {fd}<&-
  export DBUS_SESSION_BUS_ADDRESS="$address"
}
