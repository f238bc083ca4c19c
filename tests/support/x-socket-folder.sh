# Sourced by every test that starts an X server or a compositor with XWayland (Xvfb, weston, sway):
# what such a server needs from the machine and a fresh machine lacks.
#
#   source "$(dirname "$0")/../support/x-socket-folder.sh"
#   make_x_socket_folder || fail "..."   # before the server starts
#
# An X server listens on /tmp/.X11-unix/X<n>. Xvfb makes that folder when it is missing, but
# weston's XWayland binds its sockets itself and does not: on a machine where no X server has run
# since boot (or with a /tmp of its own) it cannot listen and weston fails. make_x_socket_folder
# makes the folder as X servers make it, world-writable and sticky (mode 1777): every user's
# server adds its own socket and none removes another's. Several tests make it at once, so a
# folder that another one made in the meantime is as good. A link in its place, or a folder of
# another mode that is not ours to change, fails the test rather than serve it.
make_x_socket_folder() {
  local folder=/tmp/.X11-unix
  [[ -L "$folder" ]] && { echo "x-socket-folder: $folder is a symbolic link" >&2; return 1; }
  if [[ ! -d "$folder" ]]; then
    mkdir -m 1777 "$folder" 2>/dev/null || [[ -d "$folder" && ! -L "$folder" ]] ||
      { echo "x-socket-folder: cannot make $folder" >&2; return 1; }
  fi
  local mode
  mode=$(stat -c '%a' "$folder")
  [[ "$mode" == 1777 ]] || chmod 1777 "$folder" 2>/dev/null ||
    { echo "x-socket-folder: $folder has mode $mode, not 1777, and is not ours to change" >&2; return 1; }
}
