#!/usr/bin/env bash
# The book viewer's idle cost with its music: the viewer started on its own in its program folder
# under a virtual X server, with the dummy audio driver (whose device runs the audio thread in real
# time, as a sound card would), standing on its first page while its MIDI music loops. Prints the
# CPU time of the whole process (all its threads) over SECONDS (default 20) as a share of one core,
# and the number of its threads.
#   bench/viewer_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(readlink -f "${1:-$src/build}")"
seconds="${2:-20}"
exe="$build/bin/quenor_p"
[ -x "$exe" ] || { echo "$exe is missing: run make build first" >&2; exit 2; }

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$build" "$seconds"
fi

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/tuvane-runtime-$(id -u)}"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
cd "$build/bin"
QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy ./quenor_p >/dev/null 2>&1 &
viewer=$!
trap 'kill -KILL "$viewer" 2>/dev/null || true' EXIT
win=""
for _ in $(seq 1 150); do
  win=$(xdotool search --onlyvisible --pid "$viewer" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the viewer showed no window" >&2; exit 1; }
sleep 3  # the page is typed and the music has started

cpu_ticks() { awk '{print $14 + $15}' "/proc/$viewer/stat"; }
hz=$(getconf CLK_TCK)
c0=$(cpu_ticks); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(cpu_ticks); t1=$(date +%s.%N)
threads=$(ls "/proc/$viewer/task" | wc -l)
awk -v d=$((c1 - c0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" -v n="$threads" 'BEGIN {
  printf "viewer idle on its first page with music: %.2f %% of a core (whole process, %d threads)\n",
    100 * d / hz / (t1 - t0), n
}'
