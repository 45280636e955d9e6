#!/usr/bin/env bash
# Starts the real game under a virtual X server, waits for its window, takes a screenshot and
# checks that an 800 x 600 form stands where the placement rule puts it, on a white desktop: black,
# with the launcher's controls in its middle band only (launcher.sh checks the launcher itself).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke}"
mkdir -p "$out"
# shellcheck source=common.sh
. "$(dirname "$(readlink -f "$0")")/common.sh"

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  wait_for_window "$out/tuvane.log"
  sleep 1
  geometry=$(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  echo "window: $geometry"
  read -r x y w h <<<"$geometry"
  import -window root "$out/screen.png"
  if [ "$w" != 800 ] || [ "$h" != 600 ] || [ "$x" != 112 ] || [ "$y" != 64 ]; then
    echo "expected an 800x600 window at 112,64"; exit 1
  fi
  convert "$out/screen.png" -crop 800x600+112+64 +repage "$out/form.png"
  # The launcher draws nothing in the form's outer bands: they are the form's black.
  left_band=$(convert "$out/form.png" -crop 250x600+0+0 +repage -colorspace Gray -format '%[fx:maxima]' info:)
  right_band=$(convert "$out/form.png" -crop 250x600+550+0 +repage -colorspace Gray -format '%[fx:maxima]' info:)
  middle=$(convert "$out/form.png" -crop 290x600+255+0 +repage -colorspace Gray -format '%[fx:mean]' info:)
  centre=$(convert "$out/form.png" -format '%[fx:int(255*p{400,300}.r)],%[fx:int(255*p{400,300}.g)],%[fx:int(255*p{400,300}.b)]' info:)
  outside=$(convert "$out/screen.png" -format '%[fx:int(255*p{50,30}.r)]' info:)
  echo "brightest of the outer bands $left_band $right_band, mean of the middle $middle, centre $centre, desktop $outside"
  # The desktop is white: a black form there is really the program's window.
  [ "$outside" = 255 ] || { echo "the desktop around the form is not white"; exit 1; }
  [ "$left_band" = 0 ] && [ "$right_band" = 0 ] || { echo "the form is not black beside the launcher"; exit 1; }
  awk -v m="$middle" 'BEGIN{exit !(m > 0.02 && m < 0.5)}' || { echo "the middle band does not show the launcher"; exit 1; }
  [ "$centre" = "0,0,0" ] || { echo "the centre of the form is not black"; exit 1; }
  echo "smoke test passed"
}
if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash "$(readlink -f "$0")" --inside "$exe"
fi
