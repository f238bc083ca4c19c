#!/usr/bin/env bash
# Fails when a C or C++ source of the tree differs from what clang-format 14 makes of it under the
# project's .clang-format, naming each such file. With --fix it formats them in place instead.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tool=$(command -v clang-format-14 || true)
if [[ -z "$tool" ]]; then
  echo "check-format: clang-format-14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
fi
existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${existing[@]}" | xargs -0 -P"$(nproc)" -n 50 "$tool" -i
  exit 0
fi
differing=$(printf '%s\0' "${existing[@]}" | xargs -0 -P"$(nproc)" -n 50 "$tool" --dry-run 2>&1 \
  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [[ -n "$differing" ]]; then
  echo "check-format: these files differ from .clang-format (scripts/check-format.sh --fix formats them):"
  echo "$differing"
  exit 1
fi
echo "check-format: ${#existing[@]} files formatted"
