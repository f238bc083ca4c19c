# Sourced by the shell tests that start a Wayland compositor. sway refuses to run as root, and a
# session is a person's, not root's: as root, the compositor, its bus and the programs run as
# nobody. The test's folder is opened to that user and holds the session's private runtime folder.
#
#   source "$(dirname "$0")/../support/session-user.sh"
#   enter_session_folder "$tmp"        # sets as_user; makes $tmp/run (mode 700)
#   ... write the files the session reads ...
#   hand_folder_to_session_user "$tmp"
#   "${as_user[@]}" sway ...           # as_user is empty when the test is not root

enter_session_folder() {
  as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod 755 "$1"
  fi
  mkdir -m 700 "$1/run"
}

hand_folder_to_session_user() {
  if [[ $(id -u) -eq 0 ]]; then
    chown -R nobody:nogroup "$1"/*
  fi
}
