#!/usr/bin/env bash
# Starts the real game under a virtual X server, starts a new game with the launcher's
# "新しく始める" button, then holds arrow keys with xdotool and checks in screenshots that the view
# scrolls the way the player walks, and does not while another window has the keyboard. Screenshots are
# left in $SMOKE_OUT (default: <build>/smoke/walk).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke/walk}"
mkdir -p "$out"
# shellcheck source=common.sh
. "$(dirname "$(readlink -f "$0")")/common.sh"
# Without the sample game's maps there is nothing to walk on (exit 77: the test is skipped).
[ -f "$(dirname "$exe")/map0.dat" ] || { echo "no map0.dat beside $exe: skipped"; exit 77; }

# The game form stands at (112, 64) on a 1024 x 768 screen; the view is its top-left 640 x 448.
form_x=112
form_y=64
view_geometry="640x448+${form_x}+${form_y}"

shot() {  # shot NAME: the whole screen and the view
  import -window root "$out/$1-screen.png"
  convert "$out/$1-screen.png" -crop "$view_geometry" +repage "$out/$1.png"
}

# Differing pixels, as a fraction, between view A shifted by (dx, dy) cells and view B: the part of
# B that shows what A showed 32*dx, 32*dy pixels further right and down.
shifted_difference() {
  local a=$1 b=$2 dx=$3 dy=$4
  local w=$((640 - 32 * ${dx#-})) h=$((448 - 32 * ${dy#-}))
  local ax=$((dx > 0 ? 32 * dx : 0)) ay=$((dy > 0 ? 32 * dy : 0))
  local bx=$((dx < 0 ? -32 * dx : 0)) by=$((dy < 0 ? -32 * dy : 0))
  convert "$out/$a.png" -crop "${w}x${h}+${ax}+${ay}" +repage "$out/.a.png"
  convert "$out/$b.png" -crop "${w}x${h}+${bx}+${by}" +repage "$out/.b.png"
  local ae
  ae=$(compare -metric AE "$out/.a.png" "$out/.b.png" null: 2>&1 || true)
  awk -v ae="${ae%% *}" -v n=$((w * h)) 'BEGIN{printf "%.4f", ae / n}'
}

# The number of cells the view scrolled from A to B along one axis (dx or dy per cell of the
# player's walk), or 0 when no shift of 1 to 8 cells explains B.
scrolled_cells() {
  local a=$1 b=$2 sx=$3 sy=$4
  # The view must have changed, and the smallest shift that explains it is the walk: wandering
  # characters and the player's own sprite differ, the ground must match.
  local unshifted
  unshifted=$(shifted_difference "$a" "$b" 0 0)
  if awk -v u="$unshifted" 'BEGIN{exit !(u > 0.02)}'; then
    for k in 1 2 3 4 5 6 7 8; do
      local d
      d=$(shifted_difference "$a" "$b" $((sx * k)) $((sy * k)))
      if awk -v d="$d" -v u="$unshifted" 'BEGIN{exit !(d < 0.03 && d < u / 2)}'; then echo "$k"; return; fi
    done
  fi
  echo 0
}

walk() {  # walk KEY SECONDS: holds the key down, as a player would
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
  sleep 0.4
}

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  shot launcher

  # "新しく始める" lies at (311, 412), 169 x 30, on the launcher, which stands where the game form does.
  xdotool mousemove $((form_x + 311 + 84)) $((form_y + 412 + 15)) click 1
  sleep 1.5
  shot start
  lit=$(convert "$out/start.png" -colorspace Gray -threshold 1% -format '%[fx:mean]' info:)
  echo "view after new game: $lit of its pixels are not black"
  # The ground around the start fills the view; a black view or a message box over it is a failure.
  awk -v m="$lit" 'BEGIN{exit !(m > 0.5)}' || { echo "the field is not drawn after a new game"; exit 1; }

  # While another window has the keyboard (here the root window), held keys do not walk.
  xdotool windowfocus "$(xwininfo -root | awk '/Window id:/{print $4}')"
  sleep 0.3
  walk Right 0.3
  shot away
  n=$(scrolled_cells start away 1 0)
  echo "with the keyboard elsewhere: the view scrolled $n cells"
  [ "$n" = 0 ] || { echo "keys meant for another window walked the player"; exit 1; }
  xdotool windowfocus "$(xdotool search --onlyvisible --pid "$pid" | head -1)"
  sleep 0.3

  # Short walks: fewer than 17 steps in all, so that no random battle can start on the way.
  walk Right 0.12
  shot right
  walk Down 0.12
  shot down
  walk Left 0.12
  shot left
  walk Up 0.12
  shot up

  moved=0
  check() {  # check FROM TO DX DY NAME
    local n
    n=$(scrolled_cells "$1" "$2" "$3" "$4")
    echo "$5: the view scrolled $n cells"
    [ "$n" -gt 0 ] && moved=$((moved + 1))
    return 0
  }
  check start right 1 0 right
  check right down 0 1 down
  check down left -1 0 left
  check left up 0 -1 up
  kill -0 "$pid" 2>/dev/null || { echo "tuvane exited"; cat "$out/tuvane.log"; exit 1; }
  # A wall or an event may stop a walk; at least two of the four must scroll the view.
  [ "$moved" -ge 2 ] || { echo "the player did not walk"; exit 1; }
  echo "walk test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
