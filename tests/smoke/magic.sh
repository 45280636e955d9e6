#!/usr/bin/env bash
# Starts the real game under a virtual X server from a copy of its program folder whose save slot
# stands the hero, who knows フレア, below the star priestess of the shrine. Continuing that game,
# walking into her starts her trial battle; "特殊攻撃" and フレア then play the growing flame over
# the enemy picture. Screenshots taken while it plays must show the flame mid-animation; they are
# left in $SMOKE_OUT (default: <build>/smoke/magic).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke/magic}"
mkdir -p "$out"
[ -f "$(dirname "$exe")/map3.dat" ] || { echo "no map3.dat beside $exe: skipped"; exit 77; }

form_x=112
form_y=64
view_geometry="640x448+${form_x}+${form_y}"
form_geometry="800x600+${form_x}+${form_y}"

shot() {  # shot NAME: the view
  import -window root -crop "$form_geometry" +repage "$out/$1-form.png"
  convert "$out/$1-form.png" -crop 640x448+0+0 +repage "$out/$1.png"
}

# Pixels of a picture in the flame's own red and orange (the sheet's fire colours; the guardian's
# picture has none of them).
flame_pixels() {
  convert "$1" -fill black +opaque "#ec5a10" -fill white -opaque "#ec5a10" "$out/.orange.png"
  convert "$1" -fill black +opaque "#b8200c" -fill white -opaque "#b8200c" "$out/.red.png"
  convert "$out/.orange.png" "$out/.red.png" -compose lighten -composite -format '%[fx:round(mean*w*h)]' info:
}

inner() {
  set -euo pipefail
  # A private program folder: the game, its data, and a save slot made from the new-game state.
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
  cp -r "$(dirname "$exe")"/. "$folder"/
  python3 - "$folder" <<'PY'
import struct, sys, os
folder = sys.argv[1]
state = bytearray(open(os.path.join(folder, "mystate_master.sta"), "rb").read())
FLAGS, CHAR = 256, 352
hero = FLAGS                       # character 0
struct.pack_into("<i", state, hero + 4 * 17, 3)   # map_no: the star shrine
state[hero + 4 * 23 + 1 + 1] = 1                  # knows_magic[1]: フレア
slots = FLAGS + 11 * CHAR
state[slots + 2] = 50                             # saved x
state[slots + 3] = 32                             # saved y: one cell below the priestess
presence = slots + 4
state[presence + 3 * 31 + 1] = 1                  # the priestess is shown on map 3
open(os.path.join(folder, "mystate.sta"), "wb").write(state)
open(os.path.join(folder, "youritem.dat"), "wb").write(open(os.path.join(folder, "item.dat"), "rb").read())
open(os.path.join(folder, "midi.dat"), "wb").write(b"field_village.mid\r\n")
PY
  exe="$folder/$(basename "$exe")"
  # shellcheck source=common.sh
  . "$(dirname "$(readlink -f "$0")")/common.sh"
  start_tuvane "$out/tuvane.log"
  trap 'kill -KILL $pid 2>/dev/null || true; rm -rf "$folder"' EXIT
  wait_for_window "$out/tuvane.log"
  sleep 1
  # "続きをする" lies at (311, 340), 169 x 30, on the launcher.
  xdotool mousemove $((form_x + 311 + 84)) $((form_y + 340 + 15)) click 1
  sleep 1.5
  shot continued
  # Into the priestess: her two lines, each continued with Z once typed.
  press() {  # press KEY: held long enough for the input timer to see it
    xdotool keydown "$1"
    sleep 0.15
    xdotool keyup "$1"
  }
  press Up
  for n in 1 2; do
    sleep 3
    shot "talk$n"
    press z
  done
  sleep 2
  shot battle
  # "特殊攻撃", then the first attack of the list: its cast message is typed and continued at
  # once (Enter is still down), then the animation plays, about 0.8 s.
  press Down
  sleep 0.3
  press Return
  sleep 0.8
  shot list
  press Return
  for n in $(seq 10 29); do shot "anim$n"; done
  sleep 1
  kill -0 "$pid" 2>/dev/null || { echo "tuvane exited"; cat "$out/tuvane.log"; exit 1; }
  best=0
  for n in $(seq 10 29); do
    f=$(flame_pixels "$out/anim$n.png")
    echo "screenshot $n while the attack plays: $f flame pixels"
    if [ "$f" -gt "$best" ]; then best=$f; cp "$out/anim$n.png" "$out/mid_animation.png"; fi
  done
  before=$(flame_pixels "$out/list.png")
  echo "with the list open: $before flame pixels"
  [ "$before" -eq 0 ] || { echo "flame colours before the cast"; exit 1; }
  [ "$best" -ge 500 ] || { echo "no screenshot shows the flame"; exit 1; }
  echo "special attack test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
