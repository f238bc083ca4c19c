#!/usr/bin/env bash
# Start-up cost of Tessgate, which runs on every status-line update of every CLI session.
#
# 1. Tessgate (no original command, a realistic Claude Code document, a new document every run so
#    that it writes an envelope, its limits changed) against the floor: a minimal C program that
#    reads standard input and writes one file atomically. Targets: ratio of medians <= 1.3, peak
#    RSS <= 8 MiB.
# 2. Tessgate with the original command `true` against running `/bin/sh -c true` directly.
# 3. As 1, with a signed-in Claude account: a ~/.claude.json of about 200 KiB (Claude Code keeps
#    per-project history there), which Tessgate reads on every run for the account fingerprint.
#    Target: ratio of medians <= 1.5.
# Wall-time medians are the figure; on a busy shared machine the processor-time ratio printed beside
# them is the steadier one.
#
# Runs alternate in one invocation, under a temporary HOME. Build Tessgate without sanitizers
# (a sanitised build links everything dynamically and measures the sanitisers):
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELT_SANITIZE=OFF
#   cmake --build build-release -j3 --target Tessgate
# Usage: bench/tessgate-startup.sh [path/to/Tessgate] [runs]
# The floor and the runner (bench/tessgate/) are compiled with cc into a temporary folder.
#
# Both measured programs run from copies made with cp, the form an installation (cmake --install,
# the package) puts on disk. mold writes the file it links through a memory mapping, and a program
# started from that file's cached pages maps them more slowly: here Tessgate started 0.5-0.6 ms
# later from the file mold wrote than from a copy of it, a third of its difference to the floor.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tessgate=$(realpath "${1:-$root/build-release/bin/Tessgate}")
runs=${2:-400}
[[ -x "$tessgate" ]] || { echo "no Tessgate at $tessgate" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc=${CC:-cc}
"$cc" -O2 -o "$work/floor.built" "$root/bench/tessgate/floor.c"
"$cc" -O2 -o "$work/runner" "$root/bench/tessgate/runner.c"
cp "$work/floor.built" "$work/floor"
cp "$tessgate" "$work/Tessgate"
built=$tessgate
tessgate="$work/Tessgate"

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
support="$XDG_DATA_HOME/Brelt"
mkdir -p "$support/inbox" "$work/floor-out"
chmod 700 "$HOME" "$support"
state="$support/cli-integrations.json"

echo "Tessgate: a copy of $built ($(stat -c %s "$tessgate") bytes), $runs runs each"
echo "NEEDED: $(readelf -d "$tessgate" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
echo
echo "== 1. Tessgate writing an envelope vs. the floor"
"$work/runner" "$runs" Tessgate "$support/inbox" floor "$work/floor-out" \
  -- "$tessgate" --provider claude --state-file "$state" -- "$work/floor" "$work/floor-out"

echo
echo "== 2. Tessgate running the original command 'true' vs. /bin/sh -c true"
printf '{"integrations":{"claude":{"connectedAt":"2026-01-01T00:00:00Z","hadOriginalStatusLine":true,"installedCommand":"x","originalCommand":"true","provider":"claude","settingsPath":"%s"}},"schemaVersion":1}' \
  "$HOME/.claude/settings.json" > "$state"
chmod 600 "$state"
"$work/runner" "$runs" "Tessgate + true" "$support/inbox" "sh -c true" - \
  -- "$tessgate" --provider claude --state-file "$state" -- /bin/sh -c true

echo
echo "== 3. As 1, signed in: ~/.claude.json of about 200 KiB"
rm -f "$state"
python3 - "$HOME/.claude.json" <<'PY'
import json, sys
projects = {f"/home/p/src/project-{i}": {"allowedTools": [], "history": [{"display": f"fix the failing test number {j} in module {i}", "pastedContents": {}} for j in range(40)], "mcpServers": {}, "lastCost": 0.42, "lastSessionId": f"{i:08d}-0000-4a1b-9c2d-000000000001"} for i in range(60)}
config = {"numStartups": 212, "installMethod": "npm", "autoUpdates": True, "projects": projects,
          "oauthAccount": {"accountUuid": "0f4e2f1c-0000-4a1b-9c2d-000000000002", "emailAddress": "person@example.com", "organizationUuid": "7c1d2e3f-0000-4a1b-9c2d-000000000003", "organizationRole": "admin"}}
with open(sys.argv[1], "w") as f:
    json.dump(config, f)
PY
chmod 600 "$HOME/.claude.json"
echo "~/.claude.json: $(stat -c %s "$HOME/.claude.json") bytes"
"$work/runner" "$runs" "Tessgate signed in" "$support/inbox" floor "$work/floor-out" \
  -- "$tessgate" --provider claude --state-file "$state" -- "$work/floor" "$work/floor-out"
