#!/usr/bin/env bash
# Starts the real game under a virtual X server, starts a new game, walks up into the first
# villager (Tuan, two cells above the start) and checks in screenshots that her dialogue is typed
# with her face, that Z and then Space continue it, that the window is closed at its end and that
# the player walks again. Screenshots are left in $SMOKE_OUT (default: <build>/smoke/story).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke/story}"
mkdir -p "$out"
# shellcheck source=common.sh
. "$(dirname "$(readlink -f "$0")")/common.sh"
[ -f "$(dirname "$exe")/map0.dat" ] || { echo "no map0.dat beside $exe: skipped"; exit 77; }

# The game form stands at (112, 64) on a 1024 x 768 screen.
form_x=112
form_y=64
# Regions of the form: the view, the message window (its text area) and the face.
view="640x448+${form_x}+${form_y}"
text="470x140+$((form_x + 164))+$((form_y + 460))"
face="140x140+$((form_x + 0))+$((form_y + 456))"

shot() {  # shot NAME: the whole screen
  import -window root "$out/$1.png"
}
# lit NAME GEOMETRY: the share of pixels of a region that are not black
lit() {
  convert "$out/$1.png" -crop "$2" +repage -colorspace Gray -threshold 1% -format '%[fx:mean]' info:
}
# differ A B GEOMETRY: the share of pixels of a region that differ between two screenshots
differ() {
  convert "$out/$1.png" -crop "$3" +repage "$out/.a.png"
  convert "$out/$2.png" -crop "$3" +repage "$out/.b.png"
  local ae
  ae=$(compare -metric AE "$out/.a.png" "$out/.b.png" null: 2>&1 || true)
  local w=${3%%x*} rest=${3#*x}
  local h=${rest%%+*}
  awk -v ae="${ae%% *}" -v n=$((w * h)) 'BEGIN{printf "%.4f", ae / n}'
}
fail() {
  echo "$1"
  kill -0 "$pid" 2>/dev/null || cat "$out/tuvane.log"
  exit 1
}
press() {  # press KEY: held long enough for the 10 ms button poll, short of a second text
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  sleep 1
}

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  # "新しく始める" lies at (311, 412), 169 x 30, on the launcher.
  xdotool mousemove $((form_x + 311 + 84)) $((form_y + 412 + 15)) click 1
  sleep 1.5
  shot start
  below "$(lit start "$text")" 0.001 || fail "the message window is not empty at the start"

  # Up: one step, then the walk into Tuan starts her talk.
  xdotool keydown Up
  sleep 0.4
  xdotool keyup Up
  sleep 1
  shot page1
  t1=$(lit page1 "$text")
  f1=$(lit page1 "$face")
  echo "first text: $t1 of the window lit, face $f1"
  above "$t1" 0.03 || fail "no dialogue was typed"
  above "$f1" 0.5 || fail "no face beside the dialogue"

  press z
  shot page2
  d2=$(differ page1 page2 "$text")
  echo "after Z: $d2 of the window changed, $(lit page2 "$text") lit"
  above "$d2" 0.02 || fail "Z did not continue the dialogue"
  above "$(lit page2 "$text")" 0.03 || fail "the second text was not typed"
  above "$(lit page2 "$face")" 0.5 || fail "the face went away during the dialogue"

  press space
  shot after
  echo "after Space: $(lit after "$text") of the window lit, face $(lit after "$face")"
  below "$(lit after "$text")" 0.001 || fail "the window stayed open after the dialogue's end"
  below "$(lit after "$face")" 0.001 || fail "the face stayed after the dialogue's end"

  xdotool keydown Down
  sleep 0.3
  xdotool keyup Down
  sleep 0.5
  shot walked
  dv=$(differ after walked "$view")
  echo "after walking: $dv of the view changed"
  above "$dv" 0.1 || fail "the field did not move again after the dialogue"
  kill -0 "$pid" 2>/dev/null || fail "tuvane exited"
  echo "story test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
