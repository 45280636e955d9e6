#!/usr/bin/env bash
# Starts the real game under a virtual X server (white desktop, 1024 x 768, with an 800 x 600 mode
# added to its RandR output) and checks the launcher on screenshots: its seven buttons and the
# vertical title; the display switch to 800 x 600 and back through its two buttons (screen size,
# window places, the taskbar state of the windows); then a click on "新しく始める" hides the
# launcher and starts the sample game.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
here="$(dirname "$(readlink -f "$0")")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke}/launcher"
mkdir -p "$out"
# shellcheck source=common.sh
. "$here/common.sh"

fail() {
  echo "FAILED: $*"
  [ -f "$out/tuvane.log" ] && cat "$out/tuvane.log"
  exit 1
}

# Pixel counts of a rectangle of a picture: "face dark bright", where face is the button face grey
# (192,192,192), dark has every channel below 80 and bright every channel above 200.
stats() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -format %c histogram:info:- |
    awk '{ n = $1 + 0; c = $2; gsub(/[()]/, "", c); split(c, v, ",");
           if (v[1] == 192 && v[2] == 192 && v[3] == 192) face += n;
           if (v[1] < 80 && v[2] < 80 && v[3] < 80) dark += n;
           if (v[1] > 200 && v[2] > 200 && v[3] > 200) bright += n; }
         END { printf "%d %d %d\n", face, dark, bright }'
}

pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

visible_windows() {
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort || true
}

root_size() {
  xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'
}

# The seven buttons at (left,top,width,height) on the form, and the labels of the checks.
buttons=("311 304 169 30 zada" "311 340 169 30 続きをする" "311 376 169 30 情報" "311 412 169 30 新しく始める"
  "256 520 137 25 画面サイズ変更" "395 520 142 25 画面サイズ戻す" "326 568 140 25 止める")

# The launcher of a screenshot, its form at (ox, oy): buttons with their face and a caption, the
# title one character a line inside its white frame, black around them.
check_launcher() {
  local shot="$1" ox="$2" oy="$3" b l t w h name face dark bright
  for b in "${buttons[@]}"; do
    read -r l t w h name <<<"$b"
    read -r face dark bright <<<"$(stats "$shot" $((ox + l + 3)) $((oy + t + 3)) $((w - 6)) $((h - 6)))"
    echo "button $name: face $face, caption $dark"
    [ "$face" -gt $(((w - 6) * (h - 6) / 2)) ] || fail "button $name does not show its face"
    [ "$dark" -gt 15 ] || fail "button $name shows no caption"
  done
  for line in 0 1 2 3 4; do
    read -r face dark bright <<<"$(stats "$shot" $((ox + 371)) $((oy + 36 + 48 * line)) 48 48)"
    echo "title line $line: $bright white pixels"
    [ "$bright" -gt 20 ] || fail "title line $line is empty"
  done
  [ "$(pixel "$shot" $((ox + 364)) $((oy + 150)))" = "255,255,255" ] || fail "no frame left of the title"
  [ "$(pixel "$shot" $((ox + 424)) $((oy + 150)))" = "255,255,255" ] || fail "no frame right of the title"
  read -r face dark bright <<<"$(stats "$shot" $((ox + 20)) $((oy + 20)) 300 250)"
  [ "$dark" = 75000 ] || fail "the launcher is not black beside its title"
}

inner() {
  set -euo pipefail
  python3 "$here/xvfb_add_mode.py" 800x600
  start_tuvane "$out/tuvane.log"
  for _ in $(seq 1 150); do
    [ "$(visible_windows | wc -l)" -ge 2 ] && break
    kill -0 "$pid" 2>/dev/null || fail "tuvane exited early"
    sleep 0.1
  done
  mapfile -t forms < <(visible_windows)
  [ "${#forms[@]}" = 2 ] || fail "expected the game form and the launcher, found ${#forms[@]} windows"
  sleep 1
  for win in "${forms[@]}"; do
    [ "$(geometry_of "$win")" = "112 64 800 600" ] || fail "window $win at $(geometry_of "$win"), not 112 64 800 600"
  done

  # ---- the launcher ----
  import -window root "$out/1-launcher.png"
  [ "$(pixel "$out/1-launcher.png" 50 30)" = "255,255,255" ] || fail "the desktop is not white"
  check_launcher "$out/1-launcher.png" 112 64

  # ---- the display to 800 x 600 and back ----
  xdotool mousemove $((112 + 256 + 68)) $((64 + 520 + 12)) click 1
  wait_for 800x600 root_size || fail "the screen did not become 800 x 600 (it is $(root_size))"
  sleep 1
  for win in "${forms[@]}"; do
    [ "$(geometry_of "$win")" = "0 0 800 600" ] || fail "after the switch window $win at $(geometry_of "$win")"
    xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "window $win keeps its taskbar entry"
  done
  import -window root "$out/2-switched.png"
  check_launcher "$out/2-switched.png" 0 0

  xdotool mousemove $((395 + 71)) $((520 + 12)) click 1
  wait_for 1024x768 root_size || fail "the screen did not come back to 1024 x 768 (it is $(root_size))"
  sleep 1
  for win in "${forms[@]}"; do
    [ "$(geometry_of "$win")" = "112 64 800 600" ] || fail "after the restore window $win at $(geometry_of "$win")"
  done
  import -window root "$out/3-restored.png"
  check_launcher "$out/3-restored.png" 112 64

  # ---- a new game ----
  xdotool mousemove $((112 + 311 + 84)) $((64 + 412 + 15)) click 1
  still=""
  for _ in $(seq 1 50); do
    still=$(comm -12 <(printf '%s\n' "${forms[@]}") <(visible_windows))
    [ "$(printf '%s\n' "$still" | grep -c .)" = 1 ] && break
    sleep 0.1
  done
  [ "$(printf '%s\n' "$still" | grep -c .)" = 1 ] || fail "the launcher did not go away"
  sleep 1.5
  import -window root "$out/4-new-game.png"
  kill -0 "$pid" 2>/dev/null || fail "tuvane ended after the new game"
  [ "$(geometry_of "$still")" = "112 64 800 600" ] || fail "the game form is at $(geometry_of "$still")"
  if [ -f "$(dirname "$exe")/map0.dat" ]; then
    others=$(comm -13 <(printf '%s\n' "${forms[@]}") <(visible_windows) | grep -c . || true)
    [ "$others" = 0 ] || fail "a message box came up with the new game"
    colours=$(convert "$out/4-new-game.png" -crop 640x448+112+64 +repage -format %k info:)
    echo "field view: $colours colours"
    [ "$colours" -gt 8 ] || fail "the game form does not show the field"
  else
    echo "no sample maps in the program folder: the field is not checked"
  fi
  cmp -s <(convert "$out/3-restored.png" rgb:-) <(convert "$out/4-new-game.png" rgb:-) &&
    fail "the screen did not change with the new game"
  # How the game ends is signals.sh's concern; this run is simply stopped.
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  # ---- quitting while the display is switched brings the desktop's mode back ----
  start_tuvane "$out/tuvane-quit.log"
  wait_for 2 eval 'visible_windows | wc -l' || fail "the second run shows no launcher"
  sleep 1
  xdotool mousemove $((112 + 256 + 68)) $((64 + 520 + 12)) click 1
  wait_for 800x600 root_size || fail "the second run did not switch the screen"
  sleep 0.5
  xdotool mousemove $((326 + 70)) $((568 + 12)) click 1
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "止める did not end the program"
  [ "$(root_size)" = 1024x768 ] || fail "the program ended with the screen at $(root_size)"
  echo "smoke test passed"
}

if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr -noreset" bash "$(readlink -f "$0")" --inside "$exe"
fi
