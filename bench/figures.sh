#!/usr/bin/env bash
# Figures of the real program under a virtual X server: the time from the start to the launcher's
# window (RUNS starts, default 5), then the process's CPU share over SECONDS (default 10) of wall
# time idle on the launcher, idle on the field of a new game, and in the opening scene's wait for a
# button once its first text is typed, and idle on the field while the music plays. A measurement, not a test: it prints and always succeeds
# when the program runs.
# Usage: bench/figures.sh build/bin/tuvane [SECONDS] [RUNS]
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
seconds="${2:-10}"
runs="${3:-5}"
out="$(dirname "$exe")/../bench"
mkdir -p "$out"
# shellcheck source=../tests/smoke/common.sh
. "$(dirname "$(readlink -f "$0")")/../tests/smoke/common.sh"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# cpu_share WHAT: the CPU share of the game over $seconds of wall time, printed.
cpu_share() {
  local hz t0 t1
  hz=$(getconf CLK_TCK)
  t0=$(cpu_ticks)
  sleep "$seconds"
  t1=$(cpu_ticks)
  awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v w="$1" \
    'BEGIN{printf "%s: %.2f s of CPU in %d s: %.2f %% of a core\n", w, d / hz, s, 100 * d / hz / s}'
}

inner() {
  set -euo pipefail
  local i t0 t1 times=()
  for i in $(seq 1 "$runs"); do
    t0=$(date +%s%N)
    start_tuvane "$out/figures.log"
    wait_for_window "$out/figures.log"
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
    if [ "$i" -lt "$runs" ]; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    fi
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END{printf "start-up to the launcher window: median %d ms of %d starts (%d..%d)\n", a[int((NR+1)/2)], NR, a[1], a[NR]}'
  sleep 2
  cpu_share "idle on the launcher"
  xdotool mousemove $((112 + 311 + 84)) $((64 + 412 + 15)) click 1  # 新しく始める
  sleep 2
  cpu_share "idle on the field"
  # Up walks into Tuan; her first text is typed, then the game waits for a button.
  xdotool keydown Up
  sleep 0.3
  xdotool keyup Up
  sleep 3
  cpu_share "waiting for a button under a message"
  # Her two texts confirmed: the village music plays on the idle field.
  for _ in 1 2; do
    xdotool keydown z
    sleep 0.1
    xdotool keyup z
    sleep 4
  done
  sleep 2
  cpu_share "idle on the field with the music playing"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe" "$seconds" "$runs"
fi
