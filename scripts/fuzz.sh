#!/usr/bin/env bash
# Runs the fuzz targets (tests/fuzz) under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer on a Release build made with clang.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#        scripts/fuzz.sh --check
#   seconds-per-target  how long each target runs (default 60)
#   target              json, date, claude_status_line, ... (default: all of them)
#   --check             builds nothing and runs nothing: compiles every source the fuzz targets
#                       use with clang 14, syntax only (the suite runs this, as CI builds with g++)
# Environment:
#   BRELT_FUZZ_PARALLEL  targets run at once (default 3)
#   BRELT_FUZZ_BUILD     build folder (default build-fuzz in the source tree)
#   BRELT_FUZZ_JOBS      compile jobs (default 3)
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>) and grows a working
# corpus in <build>/fuzz/corpus/<target>; a finding is written to <build>/fuzz/crashes/<target>/
# and the log to <build>/fuzz/<target>.log. Once its fault is mended, copy the input into
# tests/fuzz/crashes/<target>/ so that the suite replays it from then on. The script ends with a
# table of executions per target and fails when any target found something.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRELT_FUZZ_BUILD:-"$root/build-fuzz"}
parallel=${BRELT_FUZZ_PARALLEL:-3}
jobs=${BRELT_FUZZ_JOBS:-3}

# The campaign's configuration: every library instrumented for coverage; only the targets link
# libFuzzer's main.
configure() {
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBRELT_SANITIZE=ON -DBRELT_TESTS=ON -DBRELT_FUZZ=ON -DBRELT_WERROR=OFF "$@" >/dev/null
}

if [[ ${1:-} == --check ]]; then
  for tool in clang-14 clang++-14 cmake ninja; do
    command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
  done
  # Compiling only: the instrumentation and its runtimes change no source's meaning.
  configure
  # Each source in the compile command that building the targets would run, syntax only. The
  # sources of one folder compiled alike are checked eight in a unit, as the unity build
  # compiles them, so that their headers are read once; the targets' own sources each define
  # libFuzzer's entry point, so each is checked alone.
  units="$build/clang-check"
  rm -rf "$units"
  mkdir -p "$units"
  ninja -C "$build" -t commands brelt_fuzz_targets |
    sed -nE 's/^(.*) -MD -MT [^ ]+ -MF [^ ]+ -o [^ ]+ -c ([^ ]+)$/\1\t\2/p' | sort -u |
    awk -F'\t' -v units="$units" -v fuzz="$root/tests/fuzz/" '
      { folder = $2; sub(/[^\/]*$/, "", folder)
        key = $1 "\t" folder
        if (folder == fuzz || count[key] % 8 == 0) { n++; unit[key] = units "/unit" n ".cpp"; print $1 " -fsyntax-only " unit[key] }
        count[key]++
        printf "#include \"%s\"\n", $2 >> unit[key]; close(unit[key]) }' >"$units/commands"
  [[ -s "$units/commands" ]] || { echo "fuzz: the build names no source of the fuzz targets" >&2; exit 1; }
  echo "fuzz: $(cat "$units"/unit*.cpp | wc -l) sources in $(wc -l <"$units/commands") units, syntax only with clang 14"
  tr '\n' '\0' <"$units/commands" | xargs -0 -P "$jobs" -n 1 bash -c 'eval "$0"'
  echo "fuzz: every source of the fuzz targets compiles with clang 14"
  exit 0
fi

seconds=${1:-60}
shift || true

# clang with its libFuzzer and sanitizer runtimes; only this script needs them.
packages=(clang-14 libclang-rt-14-dev llvm-14)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "fuzz: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

all_targets=$(sed -n 's/^ *\([a-z_]*\):[A-Za-z]*Fuzz\.cpp:.*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
if (($#)); then
  targets=("$@")
  for t in "${targets[@]}"; do
    grep -qx "$t" <<<"$all_targets" || { echo "fuzz: no target '$t'; targets: $(echo $all_targets)" >&2; exit 2; }
  done
else
  mapfile -t targets <<<"$all_targets"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
configure "${launcher[@]}" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link"
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

out="$build/fuzz"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
command -v llvm-symbolizer-14 >/dev/null && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14)}

run_one() {
  local t=$1
  local corpus="$out/corpus/$t" crashes="$out/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  local status=0
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
    -dict="$root/tests/fuzz/dict/$t.dict" -artifact_prefix="$crashes/" \
    "$corpus" "$root/tests/fuzz/corpus/$t" >"$out/$t.log" 2>&1 || status=$?
  echo "$status" >"$out/$t.status"
}
export -f run_one
export build out root seconds

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${parallel} at once; logs in $out"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

failed=0
printf '%-26s %14s %10s %8s  %s\n' target executions exec/s corpus result
for t in "${targets[@]}"; do
  log="$out/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  size=$(find "$out/corpus/$t" -type f | wc -l)
  findings=$(find "$out/crashes/$t" -type f | wc -l)
  result=ok
  if [[ "$(cat "$out/$t.status")" != 0 || $findings -gt 0 ]]; then
    result="FOUND ($findings inputs in $out/crashes/$t)"
    failed=1
  fi
  printf '%-26s %14s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$size" "$result"
done
exit "$failed"
