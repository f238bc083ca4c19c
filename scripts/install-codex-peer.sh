#!/usr/bin/env bash
# Installs the Codex CLI that the Codex app-server peer tests drive, from the npm registry, into a
# cache folder outside the source tree. Only what is missing is installed, so a second run is quick.
# Without npm or without the registry it says so and exits 0: the peer tests then skip themselves.
#
# Usage: scripts/install-codex-peer.sh            installs the peer
#        scripts/install-codex-peer.sh --print    prints the native binary's path (installed or not)
#
# The tests find the cache folder through BRELT_PEERS_DIR, or else at the same default as here, and
# run the native binary directly (not the node wrapper), so that signals reach the app server itself.
set -uo pipefail

package="@openai/codex@0.177.3"
peers_dir=${BRELT_PEERS_DIR:-"${XDG_CACHE_HOME:-$HOME/.cache}/brelt-peers"}
folder="$peers_dir/$(printf '%s' "$package" | tr '/@' '__')"
binary_rel="node_modules/@openai/codex-linux-x64/vendor/x86_64-unknown-linux-musl/bin/codex"

if [[ "${1:-}" == "--print" ]]; then
  echo "$folder/$binary_rel"
  exit 0
fi

if [[ -f "$folder/.installed" && -x "$folder/$binary_rel" ]]; then
  exit 0
fi

if [[ "$(uname -m)" != "x86_64" || "$(uname -s)" != "Linux" ]]; then
  echo "install-codex-peer: only the Linux x86-64 build is used; Codex peer tests will be skipped" >&2
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install-codex-peer: npm is not installed; Codex peer tests will be skipped" >&2
  exit 0
fi

# The installed program must start; it runs with an empty home folder so that it touches nothing of
# this machine's.
peer_runs() {
  local home rc
  home=$(mktemp -d) || return 1
  HOME="$home" CODEX_HOME="$home/.codex" "$1" --version >/dev/null 2>&1
  rc=$?
  rm -rf "$home"
  return $rc
}

echo "install-codex-peer: installing $package into $folder"
mkdir -p "$peers_dir" || exit 0
rm -rf "$folder.partial"
mkdir -p "$folder.partial"
# The platform package holding the native binary is an optional dependency of the wrapper package.
if (cd "$folder.partial" && npm install --no-audit --no-fund --no-save --include=optional \
      --loglevel=error --prefix "$folder.partial" "$package" >/dev/null) &&
   [[ -x "$folder.partial/$binary_rel" ]] && peer_runs "$folder.partial/$binary_rel"; then
  rm -rf "$folder"
  mv "$folder.partial" "$folder"
  # Group and others may not write anywhere on the way to a program that is started.
  chmod -R go-w "$folder"
  touch "$folder/.installed"
else
  echo "install-codex-peer: could not install $package; its tests will be skipped" >&2
  rm -rf "$folder.partial"
fi
exit 0
