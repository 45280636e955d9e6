#!/usr/bin/env bash
# The command menu end to end: a new game, a few steps, Enter opens the menu, save, quit through
# the menu; the save's hero is then given 40 HP and the game started again: 続きをする puts the
# party back where it saved, a herb used on the hero from the menu moves the panel's HP gauge, and
# a second save and continue keep the healed HP. The game runs from a copy of its program folder
# (<out>/program, removed when the test passes).
# Screenshots are left in $SMOKE_OUT (default: <build>/smoke/menu).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke/menu}"
mkdir -p "$out"
[ -f "$(dirname "$exe")/map0.dat" ] || { echo "no map0.dat beside $exe: skipped"; exit 77; }

form_x=112
form_y=64
view="640x448+${form_x}+${form_y}"
command_box="133x221+$((form_x + 500))+$((form_y + 4))"
# Row 5 of slot 1's HP gauge: (684, 52), 109 x 12 on the form.
hp_row="109x1+$((form_x + 684))+$((form_y + 57))"

shot() { import -window root "$out/$1.png"; }
lit() { lit_fraction "$out/$1.png" "$2"; }
differ() { difference_fraction "$out/$1.png" "$out/$2.png" "$view"; }
# The red part of the HP gauge, in pixels.
hp_pixels() { convert "$out/$1.png" -crop "$hp_row" +repage txt:- | grep -ci '#FF0000' || true; }
fail() {
  echo "$1"
  kill -0 "$pid" 2>/dev/null || cat "$out/tuvane.log"
  exit 1
}
key() {  # key NAME...: one press each, with time for the game to answer
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.35
  done
}
button() {  # button KEY: a button held long enough for the 10 ms poll
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  sleep 0.8
}
# start_from_launcher LEFT TOP: starts the game and clicks the launcher button at (LEFT, TOP).
start_from_launcher() {
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  xdotool mousemove $((form_x + $1 + 84)) $((form_y + $2 + 15)) click 1
  sleep 1.5
}
quit_through_menu() {
  key Return Down Down Down Down Return
  sleep 0.5
  key Return  # OK in "終了しますか？"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "the game did not end after quitting through the menu"
}
save_through_menu() {
  key Return Down Down Return
  sleep 0.5
  key Return  # OK in "セーブしますか？"
}

inner() {
  set -euo pipefail
  folder="$out/program"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp -r "$(dirname "$exe")/." "$folder/"
  rm -f "$folder/mystate.sta" "$folder/youritem.dat" "$folder/midi.dat"
  exe="$folder/$(basename "$exe")"
  # shellcheck source=common.sh
  . "$(dirname "$(readlink -f "$0")")/common.sh"

  start_from_launcher 311 412  # 新しく始める
  shot start
  xdotool keydown Right
  sleep 0.15
  xdotool keyup Right
  sleep 0.6
  shot walked
  above "$(differ start walked)" 0.05 || fail "the player did not walk"

  key Return
  shot menu
  echo "menu box: $(lit menu "$command_box") lit"
  above "$(lit menu "$command_box")" 0.03 || fail "Enter did not open the command menu"
  key Escape
  save_through_menu
  [ -f "$folder/mystate.sta" ] || fail "nothing was saved"
  quit_through_menu
  trap - EXIT

  # The hero of the save is wounded: 40 HP (the second value of the first record after 256 flags).
  python3 - "$folder/mystate.sta" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(256 + 4)
    f.write(struct.pack('<i', 40))
PY

  start_from_launcher 311 340  # 続きをする
  shot continued
  d_saved=$(differ walked continued)
  d_start=$(differ start continued)
  echo "continued view: $d_saved differs from the saved one, $d_start from the new game's"
  below "$d_saved" 0.05 || fail "続きをする did not put the party back where it saved"
  below "$d_saved" "$(awk -v d="$d_start" 'BEGIN{print d / 2}')" || fail "the continued view is the new game's"
  before=$(hp_pixels continued)
  echo "HP gauge after continue: $before of 109 pixels"
  [ "$before" -ge 40 ] && [ "$before" -le 46 ] || fail "the HP gauge does not show 40 of 100"

  # Items, the herbs, the herb, the hero: the herb's event types its text and waits for a button.
  key Return Return Return
  sleep 0.2
  key Return
  shot member_list
  key Return
  sleep 1
  shot herb_text
  button z
  sleep 0.5
  shot healed
  after=$(hp_pixels healed)
  echo "HP gauge after the herb: $after of 109 pixels"
  [ "$after" -ge 84 ] && [ "$after" -le 90 ] || fail "the herb did not move the HP gauge"

  save_through_menu
  quit_through_menu
  trap - EXIT
  start_from_launcher 311 340
  shot continued2
  again=$(hp_pixels continued2)
  echo "HP gauge after the second continue: $again"
  [ "$again" = "$after" ] || fail "the healed HP was not kept by the save"
  below "$(differ walked continued2)" 0.05 || fail "the second continue is not where the party saved"
  kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$folder"
  echo "menu test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
