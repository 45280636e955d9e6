#!/usr/bin/env bash
# Starts the real game under a virtual X server (white desktop, 1024 x 768) and opens the book viewer
# from the launcher's "zada" button: the launcher and the game form go away, the viewer stands in
# their place with page 1 typed and its animation running; the viewer idles on a page within its
# processor budget; "次へ" and "前へ" turn the pages; "閉じる" ends it and the launcher comes back.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
here="$(dirname "$(readlink -f "$0")")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke}/viewer"
mkdir -p "$out"
# shellcheck source=common.sh
. "$here/common.sh"

# The viewer's form at (112, 64), as it places itself on a 1024 x 768 screen.
ox=112
oy=64
# The most the viewer may use of one processor while it idles on a page, in per cent.
idle_budget=2

fail() {
  echo "FAILED: $*"
  [ -f "$out/tuvane.log" ] && cat "$out/tuvane.log"
  import -window root "$out/failed.png" 2>/dev/null || true
  exit 1
}

visible_windows() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort || true
}

# Pixels of a rectangle of a screenshot that are not black.
ink() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -format %c histogram:info:- |
    awk '{ n = $1 + 0; c = $2; gsub(/[()]/, "", c); split(c, v, ",");
           if (v[1] + v[2] + v[3] > 0) lit += n } END { printf "%d\n", lit }'
}

# The lines of the text area (16, 296) that hold ink, as a string of '#' and '.', 10 lines of 24.
text_lines() {
  local line lines=""
  for line in 0 1 2 3 4 5 6 7 8 9; do
    if [ "$(ink "$1" $((ox + 16)) $((oy + 296 + 24 * line)) 432 24)" -gt 0 ]; then lines+="#"; else lines+="."; fi
  done
  echo "$lines"
}

same_picture() {
  cmp -s <(convert "$1" -crop "$4x$5+$2+$3" +repage rgb:-) <(convert "$6" -crop "$4x$5+$2+$3" +repage rgb:-)
}

# "yes" once a process has ended: gone, or a zombie its parent has not reaped yet. One look only,
# for the parent may reap it at any moment.
ended() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null || true)
  case "$stat" in "" | Z*) echo yes ;; *) echo no ;; esac
}

click_at() {
  xdotool mousemove "$1" "$2" click 1
}

# The processor time of a process in clock ticks (user and system).
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# The share of one processor that a process and its main thread used over 10 s, in per cent.
idle_share() {
  local hz t0 m0 t1 m1 start end
  hz=$(getconf CLK_TCK)
  t0=$(cpu_ticks "$1")
  m0=$(cpu_ticks "$1/task/$1")
  start=$(date +%s.%N)
  sleep 10
  t1=$(cpu_ticks "$1")
  m1=$(cpu_ticks "$1/task/$1")
  end=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v c="$m0" -v d="$m1" -v s="$start" -v e="$end" -v hz="$hz" \
    'BEGIN { printf "%.2f %.2f\n", 100 * (b - a) / hz / (e - s), 100 * (d - c) / hz / (e - s) }'
}

within() {
  awk -v u="$1" -v b="$idle_budget" 'BEGIN { exit !(u <= b) }'
}

inner() {
  set -euo pipefail
  start_tuvane "$out/tuvane.log"
  for _ in $(seq 1 150); do
    [ "$(visible_windows "$pid" | wc -l)" -ge 2 ] && break
    kill -0 "$pid" 2>/dev/null || fail "tuvane exited early"
    sleep 0.1
  done
  [ "$(visible_windows "$pid" | wc -l)" = 2 ] || fail "no game form and launcher"
  sleep 1

  # ---- "zada" opens the viewer ----
  click_at $((ox + 311 + 84)) $((oy + 304 + 15))
  viewer=""
  for _ in $(seq 1 100); do
    viewer=$(pgrep -P "$pid" -x quenor_p || true)
    [ -n "$viewer" ] && [ -n "$(visible_windows "$viewer")" ] && break
    sleep 0.1
  done
  [ -n "$viewer" ] || fail "the launcher started no viewer"
  trap 'kill -KILL $viewer $pid 2>/dev/null || true' EXIT
  vwin=$(visible_windows "$viewer" | head -1)
  [ -n "$vwin" ] || fail "the viewer shows no window"
  sleep 1
  [ "$(visible_windows "$viewer" | wc -l)" = 1 ] || fail "the viewer shows more than its form (a message box?)"
  wait_for 0 eval 'visible_windows "$pid" | wc -l' || fail "the launcher or the game form is still shown"
  wait_for "$ox $oy 800 600" geometry_of "$vwin" || fail "the viewer is at $(geometry_of "$vwin")"
  import -window root "$out/1-page1.png"

  lines=$(text_lines "$out/1-page1.png")
  echo "page 1: text lines $lines"
  [ "$lines" = "###......." ] || fail "page 1 is not typed on three lines"
  [ "$(ink "$out/1-page1.png" $((ox + 16)) $((oy + 264)) 90 24)" -gt 20 ] || fail "no page counter"
  [ "$(ink "$out/1-page1.png" $((ox + 528)) $((oy + 304)) 256 256)" -gt 60000 ] || fail "no illustration"
  [ "$(ink "$out/1-page1.png" $((ox + 0)) $((oy + 0)) 320 223)" -gt 70000 ] || fail "no animation area"
  # The animation moves: a later screenshot shows another frame (a loaded machine may need a few).
  moved=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.2
    import -window root "$out/2-page1-later.png"
    same_picture "$out/1-page1.png" $ox $oy 320 223 "$out/2-page1-later.png" || { moved=1; break; }
  done
  [ -n "$moved" ] || fail "the animation stands still"
  same_picture "$out/1-page1.png" $((ox + 16)) $((oy + 264)) 465 293 "$out/2-page1-later.png" ||
    fail "the page changed by itself"

  # ---- idle on a page ----
  # The whole process with its music, the viewer's own thread (the animation, the one thread of
  # its code) and, after "オフ", the whole process without music. The software synthesiser of the
  # sound layer plays the music on the audio thread; the whole process's share with music is quoted
  # (bench/viewer_idle.sh measures it on a quiet machine), not held to the budget here.
  read -r total own <<<"$(idle_share "$viewer")"
  echo "viewer idle on a page with its music: $total % of one processor, its own thread $own %"
  # Under the sanitizers every instruction costs several times as much: the shares are only quoted.
  if ldd "$(dirname "$exe")/quenor_p" | grep libasan >/dev/null; then idle_budget=100; fi
  within "$own" || fail "the viewer's own thread uses $own % of a processor idling"
  click_at $((ox + 732 + 26)) $((oy + 240 + 20))
  sleep 1
  read -r quiet own <<<"$(idle_share "$viewer")"
  echo "viewer idle on a page after オフ: $quiet % of one processor, its own thread $own %"
  within "$quiet" || fail "the viewer uses $quiet % of a processor idling without music"

  # ---- "次へ" turns the pages: page 2, then on to page 5 (five lines) ----
  click_at $((ox + 676 + 54)) $((oy + 192 + 20))
  sleep 1
  import -window root "$out/3-page2.png"
  same_picture "$out/1-page1.png" $((ox + 16)) $((oy + 296)) 432 72 "$out/3-page2.png" &&
    fail "次へ did not turn the page"
  same_picture "$out/1-page1.png" $((ox + 16)) $((oy + 264)) 90 24 "$out/3-page2.png" &&
    fail "the counter did not change"
  for _ in 1 2 3; do
    click_at $((ox + 676 + 54)) $((oy + 192 + 20))
    sleep 0.5
  done
  sleep 0.5
  import -window root "$out/4-page5.png"
  lines=$(text_lines "$out/4-page5.png")
  echo "page 5: text lines $lines"
  [ "$lines" = "#####....." ] || fail "page 5 is not typed on five lines"
  # "前へ" goes back to page 4 (three lines).
  click_at $((ox + 568 + 54)) $((oy + 192 + 20))
  sleep 1
  import -window root "$out/5-page4.png"
  lines=$(text_lines "$out/5-page4.png")
  echo "page 4: text lines $lines"
  [ "$lines" = "###......." ] || fail "前へ did not go back to page 4"

  # ---- "閉じる" ends the viewer and the launcher comes back ----
  click_at $((ox + 712 + 36)) $((oy + 144 + 20))
  wait_for yes ended "$viewer" || fail "閉じる did not end the viewer"
  back=""
  for _ in $(seq 1 50); do
    back=$(visible_windows "$pid")
    [ "$(printf '%s\n' "$back" | grep -c .)" = 1 ] && break
    sleep 0.1
  done
  [ "$(printf '%s\n' "$back" | grep -c .)" = 1 ] || fail "the launcher did not come back"
  sleep 1
  import -window root "$out/6-back.png"
  [ "$(geometry_of "$back")" = "$ox $oy 800 600" ] || fail "the launcher came back at $(geometry_of "$back")"
  [ "$(ink "$out/6-back.png" $((ox + 311 + 3)) $((oy + 304 + 3)) 163 24)" -gt 2000 ] ||
    fail "the launcher's zada button is not shown"
  [ "$(ink "$out/6-back.png" $ox $oy 300 250)" = 0 ] || fail "the viewer's animation is still on the screen"
  kill -0 "$pid" 2>/dev/null || fail "tuvane ended with the viewer"
  echo "smoke test passed"
}

if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr -noreset" bash "$(readlink -f "$0")" --inside "$exe"
fi
