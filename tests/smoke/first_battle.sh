#!/usr/bin/env bash
# The first milestone of the playthrough (tests/playthrough/walkthrough.txt) through the real program
# under a virtual X server, with real timers and real key presses: the launcher's "新しく始める"
# chosen with Tab and Enter, the opening scene with Tuan confirmed with Z, then back and forth on
# the meadow until a random battle comes, fought with Enter ("たたかう") and its messages confirmed
# with Z until the field is back. Screenshots of each milestone are left in $SMOKE_OUT (default:
# <build>/smoke/first_battle).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke/first_battle}"
mkdir -p "$out"
# shellcheck source=common.sh
. "$(dirname "$(readlink -f "$0")")/common.sh"
[ -f "$(dirname "$exe")/map0.dat" ] || { echo "no map0.dat beside $exe: skipped"; exit 77; }

# The game form stands at (112, 64) on a 1024 x 768 screen.
form_x=112
form_y=64
text="470x140+$((form_x + 164))+$((form_y + 460))"           # the message window's text
command_box="90x190+$((form_x + 540))+$((form_y + 236))"    # the battle's command box, right of the enemy
launcher_button="160x24+$((form_x + 315))+$((form_y + 415))" # "新しく始める"

shot() { import -window root "$out/$1.png"; }
lit() { lit_fraction "$out/$1.png" "$2"; }
fail() {
  echo "$1"
  kill -0 "$pid" 2>/dev/null || cat "$out/tuvane.log"
  exit 1
}
tap() {  # tap KEY: down long enough for the input poll, then a pause
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  sleep "${2:-0.3}"
}
# white NAME GEOMETRY: the share of a region's pixels that are near white
white() { convert "$out/$1.png" -crop "$2" +repage -colorspace Gray -threshold 90% -format '%[fx:mean]' info:; }
# The command box is black with a few white letters ("たたかう", "特殊攻撃", "にげる") where the
# field shows its tiles and a screen transition shows black without letters.
battle_menu_shown() {
  shot probe
  below "$(lit probe "$command_box")" 0.5 && above "$(white probe "$command_box")" 0.005
}

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  shot 1-launcher

  # The launcher: Tab to "新しく始める" (after the viewer, continue and the credits), Enter.
  xdotool search --onlyvisible --pid "$pid" | tail -1 | xargs -r xdotool windowactivate --sync 2>/dev/null || true
  for _ in 1 2 3; do tap Tab 0.2; done
  tap Return 1.5
  shot 2-new-game

  # The opening scene: Up walks into Tuan; each of her texts is confirmed with Z.
  tap Up 1.5
  shot 3-opening
  above "$(lit 3-opening "$text")" 0.03 || fail "the opening scene's text was not typed"
  for _ in $(seq 1 6); do
    tap z 1
    below "$(shot scene; lit scene "$text")" 0.001 && break
  done
  shot 4-after-opening
  below "$(lit 4-after-opening "$text")" 0.001 || fail "the opening scene did not end"

  # Two cells down onto the open meadow, then back and forth until a battle comes.
  tap Down 0.2
  tap Down 0.5
  seen=0
  for i in $(seq 1 120); do
    if [ $((i % 2)) = 0 ]; then key=Left; else key=Right; fi
    xdotool keydown "$key"
    sleep 0.12
    xdotool keyup "$key"
    sleep 0.4
    # Any message on the way (a sheep) is confirmed.
    above "$(shot probe; lit probe "$text")" 0.03 && tap z 0.5
    if battle_menu_shown; then seen=1; break; fi
  done
  [ "$seen" = 1 ] || fail "no battle came on the meadow"
  shot 5-battle
  echo "battle after $i moves"

  # The battle: Enter at the command box (たたかう), Z at every message, until the field is back.
  back=0
  turns=0
  for _ in $(seq 1 150); do
    if battle_menu_shown; then
      turns=$((turns + 1))
      [ "$turns" != 2 ] || cp "$out/probe.png" "$out/5-battle-turn.png"
      tap Return 1
    elif [ "$turns" -gt 0 ] && ! below "$(lit probe "$command_box")" 0.5 && below "$(lit probe "$text")" 0.001; then
      back=1
      break
    else
      tap z 0.4
    fi
    kill -0 "$pid" 2>/dev/null || fail "tuvane exited during the battle"
  done
  [ "$back" = 1 ] || fail "the battle did not end"
  echo "the battle took $turns turns"
  shot 6-after-battle
  kill -0 "$pid" 2>/dev/null || fail "tuvane exited"
  echo "first milestone passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
