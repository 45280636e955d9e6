# Shared by the smoke tests (sourced): the runtime folder, and the game started under the virtual
# X server from its program folder. Expects $exe (the game) and $out (the folder for logs).

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/tuvane-runtime-$(id -u)}"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

# start_tuvane LOG: starts the game in its own folder and sets $pid. The game is killed when the
# script ends.
start_tuvane() {
  cd "$(dirname "$exe")"
  QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$exe" >"$1" 2>&1 &
  pid=$!
  trap 'kill -KILL $pid 2>/dev/null || true' EXIT
}

# wait_for_window LOG: waits up to 15 s for the game's first visible window and sets $win; fails
# with the game's log when it exits or shows nothing.
wait_for_window() {
  win=""
  for _ in $(seq 1 150); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "tuvane exited early"; cat "$1"; exit 1; }
    sleep 0.1
  done
  echo "no window appeared"
  cat "$1"
  exit 1
}

# Waits up to 5 s for a command's output to be the expected text.
wait_for() {
  local want="$1"; shift
  for _ in $(seq 1 50); do
    [ "$("$@")" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

# lit_fraction PNG GEOMETRY: the fraction of the region's pixels that are not black.
lit_fraction() {
  convert "$1" -crop "$2" +repage -colorspace Gray -threshold 1% -format '%[fx:mean]' info:
}

# difference_fraction A.png B.png GEOMETRY: the fraction of the region's pixels that differ.
difference_fraction() {
  local tmp
  tmp=$(mktemp -d)
  convert "$1" -crop "$3" +repage "$tmp/a.png"
  convert "$2" -crop "$3" +repage "$tmp/b.png"
  local ae
  ae=$(compare -metric AE "$tmp/a.png" "$tmp/b.png" null: 2>&1 || true)
  rm -rf "$tmp"
  local w=${3%%x*} rest=${3#*x}
  local h=${rest%%+*}
  awk -v ae="${ae%% *}" -v n=$((w * h)) 'BEGIN{printf "%.4f", ae / n}'
}

# above VALUE LIMIT / below VALUE LIMIT: whether a number (a fraction, say) lies above or below a limit.
above() { awk -v v="$1" -v m="$2" 'BEGIN{exit !(v > m)}'; }
below() { awk -v v="$1" -v m="$2" 'BEGIN{exit !(v < m)}'; }

# geometry_of WINDOW: its x, y, width and height on the screen.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
