#!/usr/bin/env bash
# Installs the real command-line tools that the peer tests drive, from the npm registry, into a cache
# folder outside the source tree (each package and version in its own folder). Only what is missing is
# installed, so a second run is quick. Without npm or without the registry it says so and exits 0:
# the peer tests then skip themselves.
#
# Usage: scripts/install-peers.sh            installs every peer (the test set-up runs it first)
#        scripts/install-peers.sh --print    prints the peers' folder
#
# The tests find the cache folder through BRELT_PEERS_DIR, or else at the same default as here.
set -uo pipefail

peers_dir=${BRELT_PEERS_DIR:-"${XDG_CACHE_HOME:-$HOME/.cache}/brelt-peers"}
if [[ "${1:-}" == "--print" ]]; then
  echo "$peers_dir"
  exit 0
fi

# name@version, and the file that must exist afterwards (relative to the package's folder).
peers=(
  "@anthropic-ai/claude-code@2.1.348 node_modules/@anthropic-ai/claude-code/bin/claude.exe"
)

if ! command -v npm >/dev/null 2>&1; then
  echo "install-peers: npm is not installed; peer tests will be skipped" >&2
  exit 0
fi

# The installed program must start; it runs with an empty home folder and no updater so that it
# touches nothing of this machine's.
peer_runs() {
  local home rc
  home=$(mktemp -d) || return 1
  HOME="$home" XDG_CONFIG_HOME="$home/.config" DISABLE_AUTOUPDATER=1 "$1" --version >/dev/null 2>&1
  rc=$?
  rm -rf "$home"
  return $rc
}

mkdir -p "$peers_dir" || exit 0
status=0
for entry in "${peers[@]}"; do
  spec=${entry%% *}
  check=${entry#* }
  folder="$peers_dir/$(printf '%s' "$spec" | tr '/@' '__')"
  if [[ -f "$folder/.installed" && -x "$folder/$check" ]]; then
    continue
  fi
  echo "install-peers: installing $spec into $folder"
  rm -rf "$folder.partial"
  mkdir -p "$folder.partial"
  # The package's own install script puts its native binary in place: scripts must run.
  if (cd "$folder.partial" && npm install --no-audit --no-fund --no-save --loglevel=error \
        --prefix "$folder.partial" "$spec" >/dev/null) &&
     [[ -x "$folder.partial/$check" ]] && peer_runs "$folder.partial/$check"; then
    rm -rf "$folder"
    mv "$folder.partial" "$folder"
    touch "$folder/.installed"
  else
    echo "install-peers: could not install $spec; its tests will be skipped" >&2
    rm -rf "$folder.partial"
    status=1
  fi
done
# A failed peer only skips its tests; it does not fail the build.
[[ $status -eq 0 ]] || echo "install-peers: some peers are missing" >&2
exit 0
