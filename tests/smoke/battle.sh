#!/usr/bin/env bash
# Starts the real game under a virtual X server on a copy of the sample game in which the cell one
# step west of the start plays the plains music, as the field's own music. A new game is started and
# the player steps onto that cell, then walks to and fro on the meadow until a random battle begins.
# The battle is fought with "たたかう" (Enter on the command menu, Z for every message) until the
# enemy is beaten; then the field must be back (the view shows the meadow and the player walks
# again) and so must its music: a save written after the battle names "field_plains.mid" as the
# music to resume.
# Usage: battle.sh TUVANE TUVANE_CONTENT CONTENT_SOURCE_DIR
# Screenshots are left in $SMOKE_OUT (default: <build>/smoke/battle).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
game="$(readlink -f "$1")"
tool="$(readlink -f "$2")"
source_dir="$(readlink -f "$3")"
out="${SMOKE_OUT:-$(dirname "$game")/../smoke/battle}"
mkdir -p "$out"

# The game form stands at (112, 64) on a 1024 x 768 screen; the view is its top-left 640 x 448.
form_x=112
form_y=64
view_geometry="640x448+${form_x}+${form_y}"
# The battle's command box (133 x 217 at 500, 224 on the form), inside its frame.
menu_geometry="110x170+$((form_x + 512))+$((form_y + 250))"

# The program folder: the game and the sample game with the music cell added.
work="$out/program"
rm -rf "$work" "$out/content"
cp -r "$source_dir" "$out/content"
printf '\n# Added by the battle smoke test: the field music, one step west of the start.\nevent music_test 23 46\n' \
  >>"$out/content/maps/map0.txt"
printf '\nevent 248 music_test\n  play_music "field_plains.mid"\n  end_event\n' >>"$out/content/events/map0.txt"
mkdir -p "$work"
"$tool" build "$out/content" "$work" >"$out/content-build.log" 2>&1 || { cat "$out/content-build.log"; exit 1; }
cp "$game" "$work/tuvane"
exe="$work/tuvane"
# shellcheck source=common.sh
. "$(dirname "$(readlink -f "$0")")/common.sh"

shot() {  # shot NAME: the whole screen, the view and the command box's place
  import -window root "$out/$1-screen.png"
  convert "$out/$1-screen.png" -crop "$view_geometry" +repage "$out/$1.png"
}
# Whether the battle's command menu waits: its highlighted line (navy) shows in the box.
menu_shown() {
  local n
  n=$(convert "$out/$1-screen.png" -crop "$menu_geometry" +repage txt:- | grep -ci '#000080' || true)
  [ "$n" -gt 1000 ]
}
# The fraction of a view's pixels that are not black.
lit() { convert "$out/$1.png" -colorspace Gray -threshold 1% -format '%[fx:mean]' info:; }
# The fraction of pixels that differ between two views.
view_difference() {
  local ae
  ae=$(compare -metric AE -fuzz 5% "$out/$1.png" "$out/$2.png" null: 2>&1 || true)
  awk -v ae="${ae%% *}" 'BEGIN{printf "%.4f", ae / (640 * 448)}'
}
walk() {  # walk KEY SECONDS
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}
press() {  # press KEY: held long enough for the game's polls, as a player presses a button
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
}
alive() { kill -0 "$pid" 2>/dev/null || { echo "tuvane exited"; cat "$out/tuvane.log"; exit 1; }; }
# In the battle the party may be wiped out: the game then ends by itself, with status 0, and the
# test starts again (exit 75). Any other end is a failure.
alive_in_battle() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  if [ "$status" = 0 ]; then
    echo "the party was wiped out: the game ended"
    exit 75
  fi
  echo "tuvane exited with status $status"
  cat "$out/tuvane.log"
  exit 1
}

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  # "新しく始める" on the launcher.
  xdotool mousemove $((form_x + 311 + 84)) $((form_y + 412 + 15)) click 1
  sleep 1.5
  shot start
  # Key events (Enter on the command menu) go to the window with the input focus: the game form's.
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do xdotool windowfocus "$w" 2>/dev/null || true; done

  # One step west: the field music starts.
  walk Left 0.04
  sleep 0.5
  shot music
  # To and fro on the meadow until a battle's command box shows.
  in_battle=0
  for i in $(seq 1 60); do
    walk Left 0.5
    sleep 0.2
    shot walking
    if menu_shown walking; then in_battle=1; break; fi
    walk Right 0.5
    sleep 0.2
    shot walking
    if menu_shown walking; then in_battle=1; break; fi
    press z  # a text of something walked into goes on
    alive
  done
  [ "$in_battle" = 1 ] || { echo "no random battle began"; exit 1; }
  sleep 0.5
  shot battle
  echo "a battle began after $i walks"

  # "たたかう" each time the command box waits; Z for every message in between, until the enemy's
  # picture is gone and the field is drawn again.
  won=0
  for _ in $(seq 1 150); do
    alive_in_battle
    shot fight
    if menu_shown fight; then
      press Return
    elif awk -v d="$(view_difference battle fight)" -v m="$(lit fight)" 'BEGIN{exit !(d > 0.3 && m > 0.5)}'; then
      won=1
      break
    else
      press z
    fi
    sleep 0.3
  done
  [ "$won" = 1 ] || { echo "the battle did not end in a victory"; exit 1; }
  alive
  echo "the battle is over"

  # A level-up after the battle has its messages too.
  for _ in 1 2 3 4 5 6 7 8; do press z; sleep 0.4; done
  shot after
  # The field is back: the view is lit, and the player walks.
  awk -v m="$(lit after)" 'BEGIN{exit !(m > 0.5)}' || { echo "the field is not drawn after the battle"; exit 1; }
  walk Right 0.15
  sleep 0.5
  shot walked
  moved=$(view_difference after walked)
  echo "after the battle a walk changed $moved of the view"
  awk -v d="$moved" 'BEGIN{exit !(d > 0.05)}' || { echo "the player does not walk after the battle"; exit 1; }

  # Save (Enter, down to "セーブ", Enter, OK): the music to resume is the field's.
  rm -f "$work/midi.dat"
  xdotool key Return
  sleep 0.4
  xdotool key Down
  sleep 0.2
  xdotool key Down
  sleep 0.2
  xdotool key Return
  sleep 1
  xdotool key Return
  sleep 1
  shot saved
  [ -f "$work/midi.dat" ] || { echo "the game was not saved"; exit 1; }
  music=$(head -n 1 "$work/midi.dat" | tr -d '\r')
  echo "music after the battle: $music"
  [ "$music" = "field_plains.mid" ] || { echo "the field music did not come back"; exit 1; }
  echo "battle test passed"
}
if [ "$inside" = 1 ]; then
  for attempt in 1 2 3; do
    # Not in a || list, which would switch off the errexit inside.
    set +e
    (inner)
    status=$?
    set -e
    [ "$status" = 75 ] || exit "$status"
    echo "attempt $attempt lost its battle; starting again"
  done
  echo "every attempt lost its battle"
  exit 1
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$game" "$tool" "$source_dir"
fi
