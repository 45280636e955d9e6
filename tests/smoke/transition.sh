#!/usr/bin/env bash
# Starts the real game under a virtual X server on a copy of the sample game in which a cell one
# step east of the start runs an event of screen effects (command 26: kinds 0 to 6, the view redrawn
# after each). A new game is started, the player steps onto the cell, and screenshots taken while
# the effects play must show the side curtains of kind 0 half closed. The CPU time the game uses
# while the effects play is measured and printed (a figure, not a pass mark).
# Usage: transition.sh TUVANE TUVANE_CONTENT CONTENT_SOURCE_DIR
# Screenshots are left in $SMOKE_OUT (default: <build>/smoke/transition).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
game="$(readlink -f "$1")"
tool="$(readlink -f "$2")"
source_dir="$(readlink -f "$3")"
out="${SMOKE_OUT:-$(dirname "$game")/../smoke/transition}"
mkdir -p "$out"

# The game form stands at (112, 64) on a 1024 x 768 screen; the view is its top-left 640 x 448.
form_x=112
form_y=64
view_geometry="640x448+${form_x}+${form_y}"

# The program folder: the game and the sample game with the effect event added.
prepare() {
  work="$out/program"
  rm -rf "$work" "$out/content"
  cp -r "$source_dir" "$out/content"
  cat >>"$out/content/maps/map0.txt" <<'EOF'

# Added by the transition smoke test: three cells east of the start play the screen effects.
event effects_test 25 46 3 1
EOF
  {
    printf '\nevent 249 effects_test\n'
    for kind in 0 1 2 3 4 5 6; do printf '  screen_effect %s\n  redraw_view\n' "$kind"; done
    printf '  end_event\n'
  } >>"$out/content/events/map0.txt"
  mkdir -p "$work"
  "$tool" build "$out/content" "$work" >"$out/content-build.log" 2>&1 || { cat "$out/content-build.log"; exit 1; }
  cp "$game" "$work/tuvane"
  exe="$work/tuvane"
}

shot() {  # shot NAME: the view
  import -window root -crop "$view_geometry" +repage "$out/$1.png"
}

# Mean brightness (0..1) of a part of a view picture: crop geometry WxH+X+Y.
brightness() {
  convert "$out/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
}

cpu_ticks() {  # user + system clock ticks of the game so far
  awk '{print $14 + $15}' "/proc/$pid/stat"
}

inner() {
  set -euo pipefail
  prepare
  # shellcheck source=common.sh
  . "$(dirname "$(readlink -f "$0")")/common.sh"
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  # "新しく始める" on the launcher.
  xdotool mousemove $((form_x + 311 + 84)) $((form_y + 412 + 15)) click 1
  sleep 1.5
  shot field
  lit=$(brightness field 640x448+0+0)
  awk -v m="$lit" 'BEGIN{exit !(m > 0.1)}' || { echo "the field is not drawn after a new game"; exit 1; }

  hz=$(getconf CLK_TCK)
  idle0=$(cpu_ticks)
  sleep 2
  idle1=$(cpu_ticks)

  # One step east: the effects start.
  t0=$(date +%s.%N)
  c0=$(cpu_ticks)
  xdotool keydown Right
  sleep 0.08
  xdotool keyup Right
  # Kind 0 takes 81 frames of 1/60 s: about 1.35 s. Screenshots every ~0.1 s meanwhile.
  for i in $(seq 0 9); do
    shot "kind0-$i"
    sleep 0.05
  done
  # The whole sequence: 254 frames, about 4.2 s, plus the redraws.
  sleep 3.5
  c1=$(cpu_ticks)
  t1=$(date +%s.%N)
  kill -0 "$pid" 2>/dev/null || { echo "tuvane exited"; cat "$out/tuvane.log"; exit 1; }

  # The curtains close from both sides: a screenshot with the edges black and the middle lit, and a
  # later one in which they have gone past 100 pixels from either side while the middle is still lit.
  found=""
  early=""
  for i in $(seq 0 9); do
    left=$(brightness "kind0-$i" 16x448+0+0)
    right=$(brightness "kind0-$i" 16x448+624+0)
    inner_left=$(brightness "kind0-$i" 8x448+96+0)
    inner_right=$(brightness "kind0-$i" 8x448+536+0)
    middle=$(brightness "kind0-$i" 32x448+304+0)
    echo "screenshot $i: edges $left $right, 100 px in $inner_left $inner_right, middle $middle"
    awk -v l="$left" -v r="$right" -v m="$middle" 'BEGIN{exit !(l < 0.01 && r < 0.01 && m > 0.1)}' || continue
    if awk -v a="$inner_left" -v b="$inner_right" 'BEGIN{exit !(a < 0.01 && b < 0.01)}'; then
      [ -n "$early" ] && [ -z "$found" ] && found="$i"
    else
      [ -z "$early" ] && early="$i"
    fi
  done
  [ -n "$found" ] || { echo "no pair of screenshots shows the side curtains closing"; exit 1; }
  cp "$out/kind0-$found.png" "$out/curtains-mid-effect.png"
  echo "curtains mid-effect: $out/curtains-mid-effect.png"

  awk -v a="$idle0" -v b="$idle1" -v hz="$hz" 'BEGIN{printf "CPU in the field, idle: %.1f%% of a core\n", 100 * (b - a) / hz / 2}'
  awk -v a="$c0" -v b="$c1" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN{printf "CPU while the effects play: %.1f%% of a core over %.2f s\n", 100 * (b - a) / hz / (t1 - t0), t1 - t0}'
  echo "transition test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$game" "$tool" "$source_dir"
fi
