#!/usr/bin/env bash
# The game's CPU share while the player stands idle on the field with every field timer running:
# the real program under a virtual X server, a new game from the launcher, then the process's CPU
# time over SECONDS (default 20) of wall time, as a percentage of one core.
# Usage: bench/idle_cpu.sh build/bin/tuvane [SECONDS]
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
seconds="${2:-20}"
out="$(dirname "$exe")/../bench"
mkdir -p "$out"
# shellcheck source=../tests/smoke/common.sh
. "$(dirname "$(readlink -f "$0")")/../tests/smoke/common.sh"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

inner() {
  set -euo pipefail
  start_tuvane "$out/idle_cpu.log"
  wait_for_window "$out/idle_cpu.log"
  sleep 1
  xdotool mousemove $((112 + 311 + 84)) $((64 + 412 + 15)) click 1  # 新しく始める
  sleep 2
  local hz t0 t1
  hz=$(getconf CLK_TCK)
  t0=$(cpu_ticks)
  sleep "$seconds"
  t1=$(cpu_ticks)
  awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" \
    'BEGIN{printf "idle field: %.2f s of CPU in %d s: %.2f %% of a core\n", d / hz, s, 100 * d / hz / s}'
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe" "$seconds"
fi
