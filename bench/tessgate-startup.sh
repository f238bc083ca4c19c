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
# Runs rotate in one invocation, under a temporary HOME, with Tessgate built at a baseline commit
# measured beside it. Each program's median wall time and processor time are printed with their
# ratios to the floor. On a machine shared with other work the elapsed times swing with the load;
# the steadier figures are the instructions each run executes in user space (callgrind, the
# median of a few runs: deterministic up to the document and the clock) and the system calls it
# makes (strace), printed after the timed runs.
#
# Tessgate is built without sanitizers (a sanitised build links everything dynamically and
# measures the sanitisers) into the build folder, and the baseline from its sources (git archive)
# into a folder of its own inside it, both through ccache when there is one. A given Tessgate
# is measured as it is instead.
# Usage: bench/tessgate-startup.sh [path/to/Tessgate] [runs] [baseline-commit]
#        (defaults: build-release/bin/Tessgate built now, 400, 4178f7119aafa1164888b4fc43be9f482c0a29f1)
# BRELT_BENCH_BUILD names another build folder; BRELT_BENCH_COUNTED_RUNS the callgrind runs (5).
# The floor and the runner (bench/tessgate/) are compiled with cc into a temporary folder.
#
# The measured programs run from copies made with cp, the form an installation (cmake --install,
# the package) puts on disk. mold writes the file it links through a memory mapping, and a program
# started from that file's cached pages maps them more slowly: here Tessgate started 0.5-0.6 ms
# later from the file mold wrote than from a copy of it, a third of its difference to the floor.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-400}
baseline=${3:-4178f7119aafa1164888b4fc43be9f482c0a29f1}
build=${BRELT_BENCH_BUILD:-"$root/build-release"}
counted=${BRELT_BENCH_COUNTED_RUNS:-5}
jobs=${BRELT_BUILD_JOBS:-3}
for tool in valgrind strace git cmake; do
  command -v "$tool" >/dev/null || { echo "tessgate-startup: $tool is missing" >&2; exit 2; }
done

. "$root/bench/support/baseline-sources.sh"
buildTessgate() {  # <source> <build folder>
  if [[ ! -f "$2/build.ninja" ]]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELT_SANITIZE=OFF -DBRELT_TESTS=OFF \
      "${launcher[@]}" >/dev/null
  fi
  cmake --build "$2" -j"$jobs" --target Tessgate >/dev/null
}
if [[ -n ${1:-} ]]; then
  tessgate=$(realpath "$1")
else
  buildTessgate "$root" "$build"
  tessgate="$build/bin/Tessgate"
fi
[[ -x "$tessgate" ]] || { echo "no Tessgate at $tessgate" >&2; exit 2; }
commit=$(git -C "$root" rev-parse --verify "$baseline^{commit}")
short=$(git -C "$root" rev-parse --short "$commit")
old="$build/baseline-$commit"
export_sources "$root" "$commit" "$old"
buildTessgate "$old/src" "$old/build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc=${CC:-cc}
"$cc" -O2 -o "$work/floor.built" "$root/bench/tessgate/floor.c"
"$cc" -O2 -o "$work/runner" "$root/bench/tessgate/runner.c"
cp "$work/floor.built" "$work/floor"
cp "$tessgate" "$work/Tessgate"
cp "$old/build/bin/Tessgate" "$work/Tessgate-baseline"
built=$tessgate
tessgate="$work/Tessgate"
before="$work/Tessgate-baseline"

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
support="$XDG_DATA_HOME/Brelt"
mkdir -p "$support/inbox" "$work/floor-out"
chmod 700 "$HOME" "$support"
state="$support/cli-integrations.json"

echo "Tessgate: a copy of $built ($(stat -c %s "$tessgate") bytes), $runs runs each"
echo "baseline: Tessgate at $commit ($(stat -c %s "$before") bytes)"
echo "NEEDED: $(readelf -d "$tessgate" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"

# counts <label> <program> <args...>: the median user-space instructions of $counted runs and the
# system calls of one run, written to $work/counts.<label>. Every run gets a document of its own, so
# that each writes an envelope.
document=100000
counts() {
  local label=$1 i instructions=() out="$work/callgrind.out"
  shift
  for i in $(seq "$counted"); do
    document=$((document + 1))
    "$work/runner" --document "$document" |
      valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
    instructions+=("$(awk '/^(summary|totals):/ {print $2; exit}' "$out")")
    find "$support/inbox" "$work/floor-out" -maxdepth 1 -type f -delete
  done
  document=$((document + 1))
  "$work/runner" --document "$document" | strace -c -o "$work/strace.out" "$@" >/dev/null 2>&1 || true
  find "$support/inbox" "$work/floor-out" -maxdepth 1 -type f -delete
  local calls
  calls=$(awk '$NF == "total" {print $4}' "$work/strace.out")
  printf '%s\n' "${instructions[@]}" | sort -n | awk -v label="$label" -v calls="$calls" \
    '{v[NR] = $1} END {printf "%s %d %s\n", label, v[int((NR + 1) / 2)], calls}' >"$work/counts.$label"
}

# table <section>: instructions and system calls of Tessgate, its baseline and the floor.
table() {
  counts now "$tessgate" --provider claude --state-file "$state"
  counts baseline "$before" --provider claude --state-file "$state"
  counts floor "$work/floor" "$work/floor-out"
  read -r _ floorInstructions floorCalls <"$work/counts.floor"
  printf '%-22s %14s %10s %12s %10s\n' "$1" "instructions" "to floor" "system calls" "to floor"
  for label in now baseline floor; do
    read -r _ instructions calls <"$work/counts.$label"
    awk -v l="$label" -v i="$instructions" -v c="$calls" -v fi="$floorInstructions" -v fc="$floorCalls" \
      'BEGIN {printf "%-22s %14d %10.2f %12d %10.2f\n", l, i, i / fi, c, c / fc}'
  done
}

echo
echo "== 1. Tessgate writing an envelope vs. the floor"
"$work/runner" "$runs" Tessgate "$support/inbox" "Tessgate $short" "$support/inbox" floor "$work/floor-out" \
  -- "$tessgate" --provider claude --state-file "$state" -- "$before" --provider claude --state-file "$state" \
  -- "$work/floor" "$work/floor-out"
table "signed out"

echo
echo "== 2. Tessgate running the original command 'true' vs. /bin/sh -c true"
printf '{"integrations":{"claude":{"connectedAt":"2026-01-01T00:00:00Z","hadOriginalStatusLine":true,"installedCommand":"x","originalCommand":"true","provider":"claude","settingsPath":"%s"}},"schemaVersion":1}' \
  "$HOME/.claude/settings.json" > "$state"
chmod 600 "$state"
"$work/runner" "$runs" "Tessgate + true" "$support/inbox" "Tessgate $short + true" "$support/inbox" \
  "sh -c true" - -- "$tessgate" --provider claude --state-file "$state" \
  -- "$before" --provider claude --state-file "$state" -- /bin/sh -c true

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
"$work/runner" "$runs" "Tessgate signed in" "$support/inbox" "Tessgate $short signed in" "$support/inbox" \
  floor "$work/floor-out" -- "$tessgate" --provider claude --state-file "$state" \
  -- "$before" --provider claude --state-file "$state" -- "$work/floor" "$work/floor-out"
table "signed in"

echo
echo "Instructions are callgrind's count in user space (median of $counted runs); system calls are"
echo "strace's count of one run. The elapsed times above swing with the machine's load; these do not."
