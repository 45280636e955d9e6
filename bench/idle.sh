#!/usr/bin/env bash
# The idle cost of the game beside its floor, measured side by side in one run under a virtual X
# server: the game standing on the field after a new game (and, before that, on the launcher), and
# a plain program that repaints 640 x 448 every 100 ms. Prints the CPU time each used, as a share
# of one core, and their ratio.
#   bench/idle.sh [BUILD_DIR] [SECONDS] [--field-music]      (default build, 20 s a measurement)
# Sound: the field is measured with sound off (TUVANE_AUDIO=off: the cost of drawing and input);
# the launcher with the dummy audio driver, whose device the game lets sleep while nothing sounds.
# With --field-music the field too runs on the dummy driver, with the village's music playing (in
# real time) after the first talk.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(readlink -f "${1:-$src/build}")"
seconds="${2:-20}"
field_music="${3:-}"
exe="$build/bin/tuvane"
floor="$build/bench/repaint_floor"
for f in "$exe" "$floor"; do
  [ -x "$f" ] || { echo "$f is missing: run make build first" >&2; exit 2; }
done

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$build" "$seconds" "$field_music"
fi

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/tuvane-runtime-$(id -u)}"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
ticks=$(getconf CLK_TCK)
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done' EXIT

cpu_ticks() {  # utime + stime of a process, all its threads
  awk '{print $14 + $15}' "/proc/$1/stat"
}

# measure NAME PID NAME PID: the CPU share of both over the same $seconds.
measure() {
  local a0 b0 a1 b1 t0 t1
  a0=$(cpu_ticks "$2"); b0=$(cpu_ticks "$4"); t0=$(date +%s.%N)
  sleep "$seconds"
  a1=$(cpu_ticks "$2"); b1=$(cpu_ticks "$4"); t1=$(date +%s.%N)
  awk -v n1="$1" -v n2="$3" -v a="$((a1 - a0))" -v b="$((b1 - b0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
    wall = t1 - t0; pa = 100 * a / hz / wall; pb = 100 * b / hz / wall
    printf "%-22s %5.2f %% of a core\n%-22s %5.2f %% of a core\n", n1, pa, n2, pb
    if (pb > 0) printf "ratio                  %5.2f x the floor\n", pa / pb
  }'
}

QT_QPA_PLATFORM=xcb "$floor" &
pids+=($!)
floor_pid=$!

cd "$build/bin"
for mode in launcher field; do
  if [ "$mode" = launcher ] || [ "$field_music" = --field-music ]; then
    audio=(SDL_AUDIODRIVER=dummy)
  else
    audio=(TUVANE_AUDIO=off)
  fi
  env QT_QPA_PLATFORM=xcb "${audio[@]}" ./tuvane >/dev/null 2>&1 &
  game=$!
  pids+=("$game")
  win=""
  for _ in $(seq 1 150); do
    win=$(xdotool search --onlyvisible --pid "$game" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "the game showed no window" >&2; exit 1; }
  sleep 2
  if [ "$mode" = field ]; then
    # "新しく始める" lies at (311, 412), 169 x 30, on the launcher, which stands where the game form does.
    read -r fx fy < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
    xdotool mousemove $((fx + 311 + 84)) $((fy + 412 + 15)) click 1
    xdotool mousemove 0 0
    sleep 3
    if [ "$field_music" = --field-music ]; then
      # A step up walks into Tuan; her talk, read through with Z and Space, starts the village's music.
      xdotool keydown Up; sleep 0.4; xdotool keyup Up; sleep 1
      for key in z space; do xdotool keydown "$key"; sleep 0.1; xdotool keyup "$key"; sleep 1; done
      sleep 1
    fi
  fi
  echo "== idle on the $mode, ${seconds} s side by side"
  measure "tuvane ($mode)" "$game" "repaint floor" "$floor_pid"
  kill -KILL "$game" 2>/dev/null || true
  wait "$game" 2>/dev/null || true
done
