# Shared by the benchmarks that drop status-line readings into Brelt through Tessgate (sourced).

# A status-line document as Claude Code sends it; each reading uses a little more of the five-hour
# window, whose reset time stays where it is.
resets=$(($(date +%s) + 3 * 3600))
document() {
  printf '{"hook_event_name":"Status","session_id":"6a1e2f3c-0000-4a1b-9c2d-000000000001",'
  printf '"transcript_path":"/home/p/.claude/projects/-home-p-src/6a1e2f3c.jsonl","cwd":"/home/p/src",'
  printf '"model":{"id":"claude-opus-4-1-20250805","display_name":"Opus 4.1"},'
  printf '"workspace":{"current_dir":"/home/p/src","project_dir":"/home/p/src"},"version":"2.1.348",'
  printf '"rate_limits":{"five_hour":{"used_percentage":%d.%02d,"resets_at":%d},' $((10 + $1 / 4)) $(($1 % 4 * 25)) "$resets"
  printf '"seven_day":{"used_percentage":37.5,"resets_at":%d}}}' $((resets + 4 * 86400))
}

# The processor ticks a process has used so far.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Waits until every process given has used no processor time for three seconds in a row (at most
# 10 min).
wait_idle() {
  local last="" same=0 now pid
  for _ in $(seq 600); do
    now=""
    for pid in "$@"; do now+="$(ticks "$pid") "; done
    if [[ "$now" == "$last" ]]; then same=$((same + 1)); else same=0; fi
    ((same >= 3)) && return 0
    last=$now
    sleep 1
  done
}
# The bytes of every write call a process made so far.
wchar() { awk '/^wchar:/ {print $2}' "/proc/$1/io"; }
